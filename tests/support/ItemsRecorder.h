#pragma once

// A listener that writes down what a file list's items report, for tests of who is told what.

#include "platform/FileItems.h"

#include <QString>
#include <QStringList>

class TItemsRecorder final : public TFileItems::Listener {
public:
    void ItemsReset() override { calls << QStringLiteral("reset"); }
    void ItemsChanged(std::size_t first, std::size_t last) override
    {
        calls << QStringLiteral("changed %1-%2").arg(first).arg(last);
    }

    QStringList calls;
};
