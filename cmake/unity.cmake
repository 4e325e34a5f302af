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
# listed), and compiles apart from the target's batches: on its own, or in a
# batch with the listed files joined to it by "+", none of which names a
# helper of another (each compiler run parses the Qt and GoogleTest headers
# again, a few seconds). scripts/unity_check.py finds them, in every batch;
# CI runs it.
set(ZYN_UNITY_SEPARATE
  test_shell         options_test.cpp+searchcenter_test.cpp tips_test.cpp
  zyn_pictures       librarycatalog.cpp libraryskin.cpp+maincatalog.cpp+searchstate.cpp
                     mainskins.cpp optionicons.cpp playcenter.cpp
  zyn_playback       playkernelobject.cpp+simpleplaylistonline.cpp
  zyn_shell          downloadsheet.cpp
                     fmaskdeletetrash.cpp+fmdownloadcenter_finished.cpp+fmplaycenter.cpp+playlistmodel.cpp+fmselectmultidownload.cpp+fmsynccenter.cpp
                     fmdownloadselector.cpp+fmlocalmanager_catalog.cpp fmsearchcenter.cpp
                     fmsongproperties.cpp
                     programclock.cpp+targetfolderhistory.cpp+fmzynplayer.cpp+fmzynplayer_transport.cpp+fmoptions.cpp+fmwebbrowser.cpp+fmdownloadcenter.cpp+fmplaycenter_edit.cpp
)

# Marks the listed files of every target that has any. A target with a
# group of files joined by "+" compiles in groups: its other files in the
# batches it would have had anyway, in order, and each joined group as one
# batch of its own.
function(zyn_unity_separate)
  set(_target "")
  set(_targets "")
  foreach(_item IN LISTS ZYN_UNITY_SEPARATE)
    if(NOT _item MATCHES "\\.cpp$")
      set(_target ${_item})
      set(_joined 0)
      continue()
    endif()
    if(NOT TARGET ${_target})
      continue()
    endif()
    list(APPEND _targets ${_target})
    string(REPLACE "+" ";" _names "${_item}")
    list(LENGTH _names _count)
    if(_count GREATER 1)
      foreach(_name IN LISTS _names)
        set("_group_${_target}_${_name}" apart${_joined})
      endforeach()
      math(EXPR _joined "${_joined} + 1")
      set("_joins_${_target}" ON)
    else()
      set("_group_${_target}_${_item}" SEPARATE)
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _targets)
  foreach(_target IN LISTS _targets)
    get_target_property(_sources ${_target} SOURCES)
    if(NOT CMAKE_UNITY_BUILD)
      set(_joins_${_target} OFF)
    elseif(_joins_${_target})
      set_target_properties(${_target} PROPERTIES UNITY_BUILD_MODE GROUP)
    endif()
    set(_index 0)
    foreach(_source IN LISTS _sources)
      if(NOT _source MATCHES "\\.cpp$")
        continue()
      endif()
      get_filename_component(_name ${_source} NAME)
      set(_group "${_group_${_target}_${_name}}")
      if(_group STREQUAL "SEPARATE")
        set_source_files_properties(${_source} TARGET_DIRECTORY ${_target}
                                   PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      elseif(_group)
        set_source_files_properties(${_source} TARGET_DIRECTORY ${_target}
                                   PROPERTIES UNITY_GROUP ${_group})
      elseif(_joins_${_target})
        get_target_property(_size ${_target} UNITY_BUILD_BATCH_SIZE)
        math(EXPR _batch "${_index} / ${_size}")
        set_source_files_properties(${_source} TARGET_DIRECTORY ${_target}
                                   PROPERTIES UNITY_GROUP batch${_batch})
        math(EXPR _index "${_index} + 1")
      endif()
    endforeach()
  endforeach()
endfunction()
