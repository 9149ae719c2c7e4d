#include <gtest/gtest.h>

#include <QPoint>
#include <QRect>
#include <tuple>
#include <vector>
#include "app/CaptureScreen.h"

namespace {

TEST(chooseMonitor, PicksByIndexContainmentOrNearness) {
    const QList<QRect> monitors = {QRect(0, 0, 1920, 1080), QRect(-1920, 0, 1920, 1080), QRect(1920, 200, 1280, 1024)};
    const std::vector<std::tuple<int, QPoint, int>> cases = {
        {-1, QPoint(10, 10), 0},        {-1, QPoint(-1, 500), 1},        {-1, QPoint(1920, 300), 2},
        {-1, QPoint(2500, 50), 2},      {-1, QPoint(-3000, -50), 1},     {1, QPoint(10, 10), 1},
        {2, QPoint(-100, 0), 2},        {3, QPoint(10, 10), -1},         {-1, QPoint(1919, 1079), 0},
    };
    for (const auto& [index, pointer, expected] : cases)
        EXPECT_EQ(chooseMonitor(monitors, index, pointer), expected) << index << " " << pointer.x() << "," << pointer.y();
    EXPECT_EQ(chooseMonitor({}, -1, QPoint()), -1);
}

}  // namespace
