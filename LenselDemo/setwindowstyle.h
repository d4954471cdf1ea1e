#ifndef SETWINDOWSTYLE_H
#define SETWINDOWSTYLE_H

// The settings window's row-name labels, shared by every row builder.
inline const char* const kRowNameStyle = "font-family:SourceHanSansSC-Medium,sourceHanSansSC;font-weight:500;"
                                         "color:rgba(65,77,104,1);font-size:14px";
inline constexpr int kRowNameWidth = 80;

#endif // SETWINDOWSTYLE_H
