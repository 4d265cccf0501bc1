/*
 * Drives the Qt form and controls through real windows and synthetic mouse and key events, then
 * compares what a user would end up with: positions, error boxes, encoded text, the cursor. The
 * layout test takes its sizes from a data table, while the button test counts handler runs and
 * watches for message boxes. Some effects arrive only once the event loop has run, so those are
 * awaited with QTRY_COMPARE; a plain QCOMPARE straight after an event pins down the state at that
 * very moment.
 */
#include "GuiTest.h"

#include "platform/qt/Controls.h"
#include "platform/qt/ShownText.h"

#include <QApplication>
#include <QCursor>
#include <QSignalSpy>

#include <stdexcept>

class TestControls : public QObject {
    Q_OBJECT

private slots:
    void alignedControlsShareTheParentInOrder_data() {
        QTest::addColumn<QSize>("parentSize");
        QTest::addColumn<QRect>("top");
        QTest::addColumn<QRect>("bottom");
        QTest::addColumn<QRect>("left");
        QTest::addColumn<QRect>("right");
        QTest::addColumn<QRect>("client");
        // Designed sizes: top 20 high, bottom 93 high, left 159 wide, right 30 wide.
        QTest::newRow("designed") << QSize(406, 444) << QRect(0, 0, 406, 20)
                                  << QRect(0, 351, 406, 93) << QRect(0, 20, 159, 331)
                                  << QRect(376, 20, 30, 331) << QRect(159, 20, 217, 331);
        QTest::newRow("enlarged") << QSize(800, 600) << QRect(0, 0, 800, 20)
                                  << QRect(0, 507, 800, 93) << QRect(0, 20, 159, 487)
                                  << QRect(770, 20, 30, 487) << QRect(159, 20, 611, 487);
        // With 150 x 100 the bottom strip starts at 100 - 93 = 7 and overlaps the top one. The
        // left control keeps its 159 although the parent is narrower, and the right one starts at
        // 150 - 30 = 120. Between the strips 7 - 20 is negative, so the heights stop at 0, as does
        // the client's width.
        QTest::newRow("too small for all")
            << QSize(150, 100) << QRect(0, 0, 150, 20) << QRect(0, 7, 150, 93)
            << QRect(0, 20, 159, 0) << QRect(120, 20, 30, 0) << QRect(159, 20, 0, 0);
    }

    void alignedControlsShareTheParentInOrder() {
        QFETCH(QSize, parentSize);
        TForm form;
        form.resize(406, 444);
        // Created in an order other than the one they are placed in.
        auto *client = new QWidget(&form);
        auto *right = new QWidget(&form);
        auto *left = new QWidget(&form);
        auto *bottom = new QWidget(&form);
        auto *top = new QWidget(&form);
        auto *fixed = new QWidget(&form);
        // The 1s are placeholders: alignment overwrites that dimension, and only the other one
        // (20, 93, 159, 30) is kept from here.
        top->resize(1, 20);
        bottom->resize(1, 93);
        left->resize(159, 1);
        right->resize(30, 1);
        // Never given an alignment, so it must keep this rectangle and take no room from the
        // aligned controls.
        fixed->setGeometry(5, 6, 7, 8);
        SetAlign(client, TAlign::Client);
        SetAlign(right, TAlign::Right);
        SetAlign(left, TAlign::Left);
        SetAlign(bottom, TAlign::Bottom);
        SetAlign(top, TAlign::Top);
        form.resize(parentSize);
        form.show();
        QTRY_COMPARE(form.size(), parentSize);

        QTEST(top->geometry(), "top");
        QTEST(bottom->geometry(), "bottom");
        QTEST(left->geometry(), "left");
        QTEST(right->geometry(), "right");
        QTEST(client->geometry(), "client");
        QCOMPARE(fixed->geometry(), QRect(5, 6, 7, 8));

        // Back at the designed size, whatever room there was before.
        form.resize(406, 444);
        // After the "too small" row the sizes had shrunk to 0. Getting the designed rectangles
        // back shows that the layout works from the kept thickness and not from the last squeezed
        // geometry.
        QTRY_COMPARE(client->geometry(), QRect(159, 20, 217, 331));
        QCOMPARE(bottom->geometry(), QRect(0, 351, 406, 93));
    }

    void aButtonRunsItsHandlerAfterTheClickAndItsFailureReachesTheErrorBox() {
        TForm form;
        auto *button = new TButton(QStringLiteral("Go"), &form);
        int runs = 0;
        bool insideClick = false;
        button->OnClick = [&] {
            ++runs;
            if (insideClick)
                throw std::logic_error("the handler ran inside the widget's click");
            throw std::runtime_error(
                "Cannot open file \"/maps/\xD0\xB0.sit\". Device or resource busy");
        };
        // The flag is set from the press until this test's own clicked slot has run. A handler
        // called within that span throws the logic_error, whose text would then fail the
        // comparison with the box below.
        connect(button, &QPushButton::pressed, button, [&] { insideClick = true; });
        connect(button, &QPushButton::clicked, button, [&] { insideClick = false; });
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        const TErrorBoxWatch watch;
        QTest::mouseClick(button, Qt::LeftButton);
        // Still 0 although the click has been delivered: the handler waits for the event loop,
        // which the next line runs.
        QCOMPARE(runs, 0);
        QTRY_COMPARE(watch.Count(), std::size_t(1));
        QCOMPARE(runs, 1);
        const auto &box = watch.Boxes().front();
        QCOMPARE(box.title, QStringLiteral("maprsc"));
        QCOMPARE(box.text,
                 QStringLiteral("Cannot open file \"/maps/а.sit\". Device or resource busy"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

        // The window goes on working: the next click runs the handler again.
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(watch.Count(), std::size_t(2));
        QCOMPARE(runs, 2);
        QCOMPARE(StrayWindowCount({&form}), 0);
    }

    void anEditGivesItsTextInWindows1251() {
        TForm form;
        auto *edit = new TEdit(&form);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TypeText(edit, QStringLiteral("Топо 1"));
        QCOMPARE(QByteArray::fromStdString(edit->Text()), QByteArray("\xD2\xEE\xEF\xEE 1"));
        // The letter ä has no code in Windows-1251, so reading the text throws instead of giving a
        // substitute character.
        TypeText(edit, QStringLiteral("ä"));
        QVERIFY_THROWS_EXCEPTION(EEncodingError, edit->Text());
    }

    void theWaitCursorIsRestoredHoweverItsScopeIsLeft() {
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        try {
            const TWaitCursor wait;
            QVERIFY(QApplication::overrideCursor());
            QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
            // Leaves the scope by an exception, so the cursor can only be restored by the
            // destructor during unwinding.
            throw std::runtime_error("pass stopped");
        } catch (const std::runtime_error &) {
        }
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }
};

MAPRSC_GUI_TEST_MAIN(TestControls)
#include "tst_controls.moc"
