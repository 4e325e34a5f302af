#pragma once
// The style's standard icons, decoded when first drawn and once per process.
//
// The style reads every size of a standard icon's pictures as soon as it is
// asked for the icon; a window that sets a dozen of them on its buttons (a
// few on buttons that stay hidden for a long time, several twice) spends its
// start decoding pictures. These icons ask the application's style only
// when a pixmap is first needed and share the result. Main thread only, as
// any QIcon.
#include <QIcon>
#include <QStyle>

QIcon LazyStandardIcon(QStyle::StandardPixmap Which);
