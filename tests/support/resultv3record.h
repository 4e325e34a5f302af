#pragma once
// The search-result record of the fixture tests/fixtures/search/result_v3.hex,
// shared by the tests of every record that stores one.
#include <QString>

#include "search/kvoonlinesonglinkdataitem.h"

// The record of result_v3.hex, built through the class's API.
inline void FillResultV3Record(TKvoOnlineSongLinkDataItem& r) {
    r.Title = QString::fromUtf8("中");
    r.Artist = "A";
    r.Album = "Al";
    r.AddUrl("http://h/1.wma", "http://h/1.wma", 100, 0);
    r.AddUrl("http://h/2.mp3", "", 50, 0);
    r.Urls->GetUrlItem(1)->Speed = 2.5f;
    r.CheckState = TKvoLinkCheckState::Good;
    r.FileSize = 256;
    r.SearchKeyword = "kw";
    r.Speed = 1.5f;
    // Not stored:
    r.ResponseTime = 77;
    r.EngineTitles = "E1, E2";
    r.SearchStamp = 45000.5;
    r.SortMode = 1;
}
