// The socket tests need a Qt event loop, and timers, signals and selection models a Qt
// application object, so this main replaces GoogleTest's.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
