# Unity builds: each target compiles its sources in batches, one compiler
# run per batch, so the Qt and GoogleTest headers are parsed once per batch
# rather than once per file. On a machine that faults pages slowly a shared
# precompiled header saves nothing over that (loading its few hundred
# megabytes costs about what parsing the headers does), so a unity build
# uses none, and ccache hits across clones as well.
#
# A batch is one translation unit: helpers of the same name in the unnamed
# namespaces of two files of one target clash there. Such a file is listed
# below, by target and file name (not folder, so a move keeps it listed),
# and compiles on its own.
set(ZYN_UNITY_SEPARATE
  zyn_platform      secretstore.cpp
  zyn_formats       mpegaudio.cpp
  zyn_download      multilinkdownloadman.cpp ultradownloadcaches.cpp
  zyn_playback      simpleplaylistonline.cpp
  zyn_shell         selectmultidownload.cpp searchcenter.cpp fmdownloadselector.cpp
                    fmwebbrowser.cpp fmdownloadcenter_finished.cpp songproperties.cpp
                    targetfolderhistory.cpp
  zyn_pictures      playcenter.cpp searchstate.cpp maincatalog.cpp libraryskin.cpp
  test_download     recordfixtures_test.cpp records_test.cpp
  test_foundation   language_test.cpp ultralinkobject_test.cpp reginifile_test.cpp
                    settingobject_test.cpp settingstrees_test.cpp webproxy_test.cpp
  test_layers       ultralistshowobject_test.cpp
  test_library      scanframe_test.cpp songsimport_test.cpp songsmanager_test.cpp
  test_playback     bassmp3playkernel_test.cpp playlistonline_test.cpp playlistkeyword_test.cpp
  test_search       resultrecord_test.cpp searchcaches_test.cpp searchrun_test.cpp
                    linksgroup_test.cpp validator_test.cpp
  test_shell        programwiring_test.cpp transport_test.cpp onlineupgrade_test.cpp
                    scanwindows_test.cpp songproperties_test.cpp playcenter_test.cpp
                    syncengine_test.cpp syncpage_test.cpp webbrowser_test.cpp startup_test.cpp
  test_widgets      smalldialogs_test.cpp
)

# Marks the listed files of every target that has any.
function(zyn_unity_separate)
  set(_target "")
  foreach(_item IN LISTS ZYN_UNITY_SEPARATE)
    if(NOT _item MATCHES "\\.cpp$")
      set(_target ${_item})
      continue()
    endif()
    if(NOT TARGET ${_target})
      continue()
    endif()
    get_target_property(_sources ${_target} SOURCES)
    foreach(_source IN LISTS _sources)
      get_filename_component(_name ${_source} NAME)
      if(_name STREQUAL _item)
        set_source_files_properties(${_source} TARGET_DIRECTORY ${_target}
                                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()
