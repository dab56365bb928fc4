#include "OwnHome.h"

#include <QCoreApplication>
#include <QLocale>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Texts with numbers are pinned to one locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const OwnHome home;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
