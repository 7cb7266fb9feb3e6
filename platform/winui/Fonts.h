#pragma once

namespace winui {

// The forms name Windows fonts ("黑体", "微软雅黑", "宋体"); map them to the installed CJK font.
void installFontSubstitutes();

} // namespace winui
