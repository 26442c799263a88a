// Placement memory under a real window manager (run by
// scripts/with-window-manager.sh): the frame the window manager draws is what
// is saved and what comes back, start after start.
#include "TFormStatus.h"

#include "WaitUntil.h"

#include <QMainWindow>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// A main window as the programs have them: on top of others, restoring at
// its first resize.
class MainWindow : public QMainWindow {
public:
    explicit MainWindow(TFormStatus& status) : m_status(status)
    {
        setObjectName("FMain");
        setWindowFlag(Qt::WindowStaysOnTopHint);
        resize(340, 420);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QMainWindow::resizeEvent(event);
        if (!m_restored) {
            m_restored = true;
            m_status.SetSizePosition();
        }
    }

private:
    TFormStatus& m_status;
    bool m_restored = false;
};

}  // namespace

TEST(PlacementUnderWindowManager, TheFrameStaysWhereItWasSavedOverThreeStarts)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("VgNet_K57_SP.ini");
    {
        TIniFile ini(file);
        ini.WriteInteger("FMain", "Left", 200);
        ini.WriteInteger("FMain", "Top", 300);
        ini.WriteInteger("FMain", "Width", 360);
        ini.WriteInteger("FMain", "Height", 440);
    }
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        TFormStatus status(file);
        status.SetAll(true);
        MainWindow window(status);
        status.SetWindows({&window});
        window.show();
        ASSERT_TRUE(WaitUntil([&] { return window.windowHandle()->isExposed(); }, 5000));
        ASSERT_TRUE(WaitUntil([&] { return window.geometry().y() > window.frameGeometry().y(); }, 5000))
            << "a managed window has a title bar";
        // The window settles where it is going to stay.
        WaitUntil([&] { return window.frameGeometry().topLeft() == QPoint(200, 300); }, 3000);
        WaitUntil([] { return false; }, 300);
        EXPECT_EQ(window.frameGeometry().topLeft(), QPoint(200, 300));
        status.SaveSizePosition();
        TIniFile ini(file);
        EXPECT_EQ(ini.ReadInteger("FMain", "Top", 0), 300);
        EXPECT_EQ(ini.ReadInteger("FMain", "Left", 0), 200);
        EXPECT_EQ(ini.ReadInteger("FMain", "Height", 0), 440);
    }
}
