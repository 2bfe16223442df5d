// The online layer's standard title values, which the demo title and the tests use: the round
// trip in milliseconds of our elapsed-time counter's microseconds, the delay rule that covers
// half the round trip in 60 Hz frames, and the online screens' layout made for our fonts and
// window art.
#pragma once

#include "title/net/net_values.h"

namespace test::title_values {

const title::net::NetTitleValues& StandardNetValues();

}  // namespace test::title_values
