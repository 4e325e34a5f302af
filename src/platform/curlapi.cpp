/*
 * Loads libcurl.so.4 at run time and fills one process-wide table of function pointers, which
 * Curl() hands out by reference; a failed load ends the process through qFatal.
 */
#include "platform/curlapi.h"

#include <QtGlobal>

namespace {

CurlApi LoadCurl() {
    CurlApi api;
    void* handle = nullptr;
    if (!lazylib::OpenAll({"libcurl.so.4"}, &handle, &api.Error)) return api;
    // A single function that cannot be found leaves Loaded false.
    bool all = true;
#define ZYN_RESOLVE(name)                                                                          \
    api.name = reinterpret_cast<decltype(api.name)>(lazylib::Find(&handle, 1, #name, &api.Error)); \
    all = all && api.name;
    ZYN_CURL_FUNCTIONS(ZYN_RESOLVE)
#undef ZYN_RESOLVE
    api.Loaded = all;
    return api;
}

}  // namespace

const CurlApi& Curl() {
    static const CurlApi api = [] {
        CurlApi loaded = LoadCurl();
        if (!loaded.Loaded) qFatal("cannot load libcurl: %s", qPrintable(loaded.Error));
        return loaded;
    }();
    return api;
}
