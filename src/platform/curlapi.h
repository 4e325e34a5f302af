#pragma once
// libcurl's functions as this program uses them, opened on first use (see
// lazylibrary.h for why). Calls go through typed pointers, so curl.h's
// option type-check macros, which would rewrite those calls, are off here.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include "platform/lazylibrary.h"

// The list is laid out by hand, a few names a line; the formatter would
// reflow it into a staircase.
// clang-format off
#define ZYN_CURL_FUNCTIONS(X)                                                                            \
    X(curl_easy_cleanup) X(curl_easy_getinfo) X(curl_easy_init) X(curl_easy_perform) X(curl_easy_setopt) \
    X(curl_easy_strerror) X(curl_global_init) X(curl_multi_add_handle) X(curl_multi_cleanup)             \
    X(curl_multi_info_read) X(curl_multi_init) X(curl_multi_remove_handle) X(curl_multi_setopt)          \
    X(curl_multi_socket_action) X(curl_slist_append) X(curl_slist_free_all)
// clang-format on

struct CurlApi {
    ZYN_CURL_FUNCTIONS(ZYN_LAZY_POINTER)
    bool Loaded = false;
    QString Error;  // why the library could not be opened
};

// Opens the library on the first call (thread-safe); later calls are cheap.
// Without libcurl nothing can be fetched: the program stops with the reason.
const CurlApi& Curl();
