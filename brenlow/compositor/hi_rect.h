#pragma once

// Geometry of the compositor: comparison, overlap, intersection, bounding
// union and subtraction of the platform's rectangles, and their text form
// for log lines. Everything here is pure.
//
// A rectangle covers columns x .. x + width - 1 and rows y .. y + height - 1;
// edges are computed in 32-bit arithmetic. The all-zero rectangle stands for
// "no rectangle" (the intersection of two rectangles that do not overlap).

#include <ostream>
#include <vector>

#include "hi_comm_video.h"

typedef std::vector<RECT_S> RectList;

bool operator==(const RECT_S& a, const RECT_S& b);
bool operator!=(const RECT_S& a, const RECT_S& b);
// Overlap with positive area; rectangles that only touch do not overlap.
bool operator&&(const RECT_S& a, const RECT_S& b);
// Point inside the rectangle, closed on all four sides.
bool operator&&(const POINT_S& p, const RECT_S& r);
// Sizes only: both width and height strictly smaller / greater.
bool operator<(const RECT_S& a, const RECT_S& b);
bool operator>(const RECT_S& a, const RECT_S& b);

bool operator==(const SIZE_S& a, const SIZE_S& b);
bool operator!=(const SIZE_S& a, const SIZE_S& b);
bool operator==(const POINT_S& a, const POINT_S& b);
bool operator!=(const POINT_S& a, const POINT_S& b);

// Intersection, or {0, 0, 0, 0} when the two do not overlap.
RECT_S RectAndRect(RECT_S a, RECT_S b);
// Bounding rectangle; the all-zero rectangle takes part like any other.
RECT_S RectOrRect(RECT_S a, RECT_S b);

// The pieces of a not covered by b, in the order top band, left band, right
// band, bottom band. Top and bottom span a's whole width, left and right only
// the rows of the intersection, so the pieces never overlap.
RectList operator-(const RECT_S& a, const RECT_S& b);
// (e - b) for each e of the list, in list order.
RectList operator-(const RectList& list, const RECT_S& b);
// What remains of a after taking away each rectangle of the list in turn.
RectList operator-(const RECT_S& a, const RectList& list);

std::ostream& operator<<(std::ostream& os, const POINT_S& p);
std::ostream& operator<<(std::ostream& os, const SIZE_S& s);
std::ostream& operator<<(std::ostream& os, const RECT_S& r);
