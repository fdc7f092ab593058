// The number of a preference. The preferences are named in one header for each area, core/prefs/ids/*_pref_ids.h,
// as constants of the namespace Pref (Pref::undoLimit), so that a new preference rebuilds only the files of its
// area. The numbers below 600 are the program's first ones, spread over the areas; from 600 on, each area has
// 50 numbers of its own, written at the top of its header.
#pragma once

enum class PrefId : int {};

/// One more than the highest number a preference may take.
inline constexpr int kPrefCount = 1800;

/// The entries of the folder list.
enum PrefFolderIndex : int {
  PREF_FOLDER_BATCHIN,
  PREF_FOLDER_BATCHOUT,
  PREF_FOLDER_IMAGE,
  PREF_FOLDER_SCENE,
  PREF_FOLDER_IMPORT,
  PREF_FOLDER_EXPORT,
  PREF_FOLDER_PREVIEW,
  PREF_FOLDER_SCRIPT,
  PREF_FOLDER_PHASELIB,
  PREF_FOLDER_DISKCACHE,
  PREF_FOLDER_MESHDDAREA,
  PREF_FOLDER_ANNSTORE,
  PREF_FOLDER_PREPSETLIB,
  PREF_FOLDER_MASKML,
  PREF_FOLDER_MULTIEXPORT,
  PREF_FOLDER_PROJECTS,
  PREF_FOLDER_COUNT,
};

/// The choices of Pref::threads.
enum ThreadPref : int {
  THREAD_PREF_DISABLE,
  THREAD_PREF_ENABLE,
  THREAD_PREF_SINGLE,
  THREAD_PREF_HALF,
  THREAD_PREF_MORE
};
