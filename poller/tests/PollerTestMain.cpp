// main() of the poller tests: a Qt application whose program folder is a
// fresh temporary folder given with --home, as the plug-in finds its
// Device_1.ini in the program folder of the process that loaded it.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    QByteArray homeArg = home.path().toLocal8Bit();
    std::vector<char*> args(argv, argv + argc);
    args.push_back(const_cast<char*>("--home"));
    args.push_back(homeArg.data());
    int count = int(args.size());
    args.push_back(nullptr);
    QApplication app(count, args.data());
    return RUN_ALL_TESTS();
}
