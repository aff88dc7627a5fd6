/*
 * Maps a time of day to radians, so 7:30 gives 7.5/12 of a turn.
 */
#include "ui/ClockAngle.h"

float clockAngle (int hour, int minute)
{
    constexpr double pi = 3.141592653589793;
    const int h = hour >= 6 ? hour : hour + 12;
    const auto t = (float) (h + minute / 60.0);
    return (float) ((double) t / 12.0 * pi * 2.0);
}
