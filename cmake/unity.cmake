# Unity builds: each target compiles its sources in batches, one compiler
# run per batch, so the Qt and GoogleTest headers are parsed once per batch
# rather than once per file. On a machine that faults pages slowly a shared
# precompiled header saves nothing over that (loading its few hundred
# megabytes costs about what parsing the headers does), so a unity build
# uses none, and ccache hits across clones as well.
#
# A batch is one translation unit: a helper of an unnamed namespace (or a
# static one, or a macro) of one file is seen by the files after it. Where
# another file of the target, or a header of its folders, names the same
# thing, the batch fails to compile or, worse, a call binds to the other
# file's helper (a nearer name hides the one a header declares). Such a file
# is listed here, by target and file name (not folder, so a move keeps it
# listed), and compiles on its own. scripts/unity_check.py finds them; CI
# runs it.
set(ZYN_UNITY_SEPARATE
  test_browser       browser_test.cpp enginemodule_test.cpp
  test_download      catalog_test.cpp downloadtestsupport.cpp fuzzentry.cpp
                     fuzzsmoke_test.cpp playcache_test.cpp recordfixtures_test.cpp
                     records_test.cpp scenarios_test.cpp
  test_foundation    language_test.cpp reginifile_test.cpp settingobject_test.cpp
                     settingstrees_test.cpp singleinstance_test.cpp textengine_test.cpp
                     ultrahtmlparser_test.cpp ultralinkobject_test.cpp
                     ultrawebcopy_test.cpp webproxy_test.cpp
  test_layers        ultracontrols_test.cpp ultralistshowobject_test.cpp
  test_library       readtogether_test.cpp saveslices_test.cpp scanframe_test.cpp
                     songgetter_test.cpp songsimport_test.cpp songsmanager_test.cpp
                     sortkeys_test.cpp
  test_libraryviews  artistsbrowser_test.cpp
  test_platform      heapreserve_test.cpp
  test_playback      backends_test.cpp bassmp3playkernel_test.cpp librarysongs_test.cpp
                     playlist_test.cpp playlistkeyword_test.cpp playlistonline_test.cpp
  test_search        linksgroup_test.cpp resultrecord_test.cpp searchcaches_test.cpp
                     searchmodules_test.cpp searchrun_test.cpp ultrawebscandata_test.cpp
                     validator_test.cpp
  test_shell         downloadcenter_test.cpp librarypage_test.cpp onlineupgrade_test.cpp
                     options_test.cpp playcenter_test.cpp programwiring_test.cpp
                     scanwindows_test.cpp searchcenter_test.cpp songproperties_test.cpp
                     startup_test.cpp syncengine_test.cpp syncpage_test.cpp
                     tips_test.cpp transport_test.cpp webbrowser_test.cpp
  test_widgets       fmglobalresource_test.cpp smalldialogs_test.cpp trayicon_test.cpp
                     ultraapplication_test.cpp
  zyn_download       downloadfileitem.cpp multilinkdownloadman.cpp
                     ultradownloadcaches.cpp
  zyn_formats        mpegaudio.cpp wma.cpp
  zyn_foundation     fmselectlanguage.cpp ultradirectory.cpp ultralangtable.cpp
  zyn_library        kvolocalmanager.cpp kvomediagroups.cpp kvosongsmanplaylists.cpp
                     kvosongsource.cpp kvowindowsfacemanager.cpp
  zyn_pictures       librarycatalog.cpp libraryskin.cpp maincatalog.cpp mainskins.cpp
                     playcenter.cpp searchstate.cpp
  zyn_platform       curlapi.cpp drivetable.cpp ffmpegapi.cpp heapreserve.cpp netproxy.cpp
                     safefilename.cpp sdlapi.cpp secretstore.cpp sounddevice.cpp
                     textcodec.cpp webenginemodule.cpp
  zyn_playback       playkernelobject.cpp simpleplaylistonline.cpp
  zyn_search         kvosongsearchcaches.cpp
  zyn_shell          downloadsheet.cpp fmaskdeletetrash.cpp fmdownloadcenter.cpp
                     fmdownloadcenter_finished.cpp fmdownloadselector.cpp
                     fmlocalmanager_catalog.cpp fmoptions.cpp fmplaycenter.cpp
                     fmplaycenter_edit.cpp fmsearchcenter.cpp fmselectmultidownload.cpp
                     fmsongproperties.cpp fmsynccenter.cpp fmwebbrowser.cpp fmzynplayer.cpp
                     fmzynplayer_transport.cpp playlistmodel.cpp programclock.cpp
                     targetfolderhistory.cpp
  zyn_widgets        systemsound.cpp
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
