#pragma once

// The screen's pixels per inch as the programs started while a TScreenDpi lives see them:
// the user's setting in the registry, put back as it was when the object goes.

#include <doctest/doctest.h>

#include <windows.h>

class TScreenDpi {
public:
    explicit TScreenDpi(DWORD dpi) {
        DWORD size = sizeof before_;
        had_ = RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_DWORD, nullptr, &before_,
                            &size) == ERROR_SUCCESS;
        REQUIRE(RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &dpi, sizeof dpi) ==
                ERROR_SUCCESS);
    }
    ~TScreenDpi() {
        if (had_)
            RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &before_, sizeof before_);
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue);
    }
    TScreenDpi(const TScreenDpi &) = delete;
    TScreenDpi &operator=(const TScreenDpi &) = delete;

private:
    static constexpr const wchar_t *kKey = L"Control Panel\\Desktop";
    static constexpr const wchar_t *kValue = L"LogPixels";
    DWORD before_ = 0;
    bool had_ = false;
};
