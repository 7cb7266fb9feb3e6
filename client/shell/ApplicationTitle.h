#pragma once

// The program's title: the application name and the name of its single-instance lock.
inline constexpr const char *kApplicationTitle = "青梧学伴在线";
