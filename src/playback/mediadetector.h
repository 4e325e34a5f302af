#pragma once
// Which kind of back end plays a media name: a local file by the family of
// its extension, anything else by its scheme and extension.
//   0 MP3 family, 1 Windows Media, 2 Real, 3 Flash, 4 Ogg Vorbis (none),
//   5 none: the core keeps its current back end.
#include "foundation/ultracomponent.h"

#include <QString>
#include <cstdint>

class TKvoMediaDetector : public TUltraComponent {
public:
    using TUltraComponent::TUltraComponent;

    QString MediaName;
    uint8_t KernelType = 1;

    // Stores the name and, when it is not empty, runs Detect.
    void SetMediaName(const QString& Name);
    void Detect();
};

// The local file a media name names, or an empty text when it names none.
QString KvoExistingMediaFile(const QString& Name);
