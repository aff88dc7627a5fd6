#pragma once

// Angle in radians of a clock hand that turns once in 12 hours, for a time of
// day: hours 6 to 23 give pi up to just under 4 pi, and hours 0 to 5 count as
// 12 to 17 (2 pi up to just under 3 pi). Not reduced to one turn.
float clockAngle (int hour, int minute);
