// Files and folders as values: paths built and taken apart, the next and previous file of a numbered sequence, names
// made absolute against the assistant's current folder, whether files and folders exist, a file's size and times,
// the files and folders in a folder (all, or those whose names match a pattern), new folders, the current folder,
// and saying a file or folder. Nothing here talks to the main program, and nothing deletes: the deletion verbs only
// answer that deleting is not permitted.
//
// Arguments count from 1 in the invoking rule's pattern order; the text of an argument is its atom's name. Files are
// "@file" atoms and folders "@folder" atoms named by their paths.
#include <string>

#include "core/base/files.h"
#include "core/base/paths.h"
#include "core/os/file_system.h"
#include "core/os/kernel_files.h"
#include "programs/lumessa/engine/dates.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

// A folder text longer than this can't be searched.
constexpr size_t kLongestSearchedFolder = 1022;

ValuePtr AtomIn(RCLWorld& w, const std::string& text, WK space) { return RuleValue::Word(w.Intern(text, space)); }
ValuePtr FileValue(RCLWorld& w, const std::string& path) { return AtomIn(w, path, WK::File); }
ValuePtr FolderValue(RCLWorld& w, const std::string& path) { return AtomIn(w, path, WK::Folder); }
ValuePtr StringValue(RCLWorld& w, const std::string& text) { return AtomIn(w, text, WK::String); }
ValuePtr Truth(RCLWorld& w, bool yes) { return RuleValue::Word(w.Wk(yes ? WK::yes : WK::no)); }
const std::string& LastText(RuleValue& call) { return ArgWord(call, ArgCount(call)); }

/// Exactly one final "/" dropped ("a//" becomes "a/").
std::string WithoutTrailingSlash(std::string text) {
  if (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

void Say(RCLWorld& w, const std::string& text) {
  w.showList.Add(text);
  if (w.speechOn) w.sayList.Add(text);
}

/// One shown line "<what> `path`"; spoken, "the <what> quote <name> unquote".
void SayPath(RCLWorld& w, const char* what, const std::string& path, const std::string& spokenName) {
  w.showList.Add(std::string(what) + " `" + path + "`");
  if (!w.speechOn) return;
  for (const std::string& word :
       {std::string("the"), std::string(what), std::string("quote"), spokenName, std::string("unquote")})
    w.sayList.Add(word);
}

ValuePtr FOPcombine(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  std::string text;
  if (RuleValue* list = Arg(call, 1)) {
    if (list->children.empty() && list->head) text = list->head->name;
    for (const ValuePtr& element : list->children)
      if (element && element->head) text += element->head->name;
  }
  return StringValue(w, text);
}

ValuePtr FOPaddextn(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const PathParts parts = SplitPath(ArgWord(call, 1));
  return FileValue(w, MakePath(parts.folder, parts.name, LastText(call)));
}

ValuePtr FOPindir(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const PathParts parts = SplitPath(ArgWord(call, 1));
  return FileValue(w, MakePath(LastText(call), parts.name, parts.extension));
}

ValuePtr StepSequence(RuleValue& call, RCLWorld& w, int step) {
  std::string path = LastText(call);
  AdjustFrameNumber(path, step);  // unchanged when the number would fall below 0
  return FileValue(w, path);
}
ValuePtr FOPnextfile(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return StepSequence(call, w, 1); }
ValuePtr FOPprevfile(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return StepSequence(call, w, -1); }

/// A bare name is taken in the current folder; a text with a folder part stays as it is. There are no drives here, so
/// a leading "X:" is part of the name.
std::string Absolute(const std::string& text) {
  if (text.empty() || !SplitPath(text).folder.empty()) return text;
  return GetCurrentFolder() + "/" + text;
}
ValuePtr FOPchkfil(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return FileValue(w, Absolute(LastText(call))); }
ValuePtr FOPchkdir(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return FolderValue(w, Absolute(LastText(call))); }

ValuePtr FOP2str(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return StringValue(w, ArgWord(call, ArgCount(call) < 3 ? 1 : 4));
}
ValuePtr FOPdir(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return FolderValue(w, SplitPath(ArgWord(call, 4)).folder);
}
ValuePtr FOPfbase(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return StringValue(w, SplitPath(ArgWord(call, 4)).name);
}
ValuePtr FOPextn(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return StringValue(w, GetExtension(ArgWord(call, 4)));
}

ValuePtr FOPflen(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const int64_t length = FileLength(ArgWord(call, 4));
  return RuleValue::Word(NumberAtom(w, double(length > 0 ? length : 0)));
}

/// The last-write time for the word "modification", else the status-change time, as the file system keeps it (UTC).
ValuePtr FOPftim(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  FILETIME changed, modified;
  if (!GetFileTimes(ArgWord(call, 4), &changed, &modified)) return RuleValue::Error("couldn't determine file time");
  const bool modification = ArgAtom(call, 7) && ArgAtom(call, 7) == w.dict->Find("modification", w.Wk(WK::Word));
  const DateParts d = TicksToDateParts((modification ? modified : changed).Ticks());
  return RuleValue::Word(DateTimeAtom(w, d.year, d.month, d.day, d.hour, d.minute, d.second, d.millisecond));
}

ValuePtr FOPfexist(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const std::string& path = ArgWord(call, 1);
  // A folder opens for reading too, but it isn't a file; a named pipe is opened without waiting for a writer.
  return Truth(w, CanOpenForReading(path));
}

ValuePtr FOPfsay(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const std::string& path = ArgWord(call, 2);
  SayPath(w, "file", path, SplitPath(path).name);
  return nullptr;
}

ValuePtr FOPfdel(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  Say(w, "deleting a file is not currently permitted");
  return nullptr;
}
ValuePtr FOPfdelmany(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  Say(w, "deleting some files is not currently permitted");
  return nullptr;
}

/// The plain files or the sub-folders of a folder whose names match the pattern, hidden ones left out, each named
/// folder + "/" + name, in the order the folder gives them. An empty folder text is the root.
ValuePtr ListEntries(RCLWorld& w, const std::string& folderText, const std::string& pattern, bool folders) {
  const std::string folder = WithoutTrailingSlash(folderText);
  const std::string searched = folder.empty() ? "/" : folder;
  if (folder.size() > kLongestSearchedFolder || !CanListFolder(searched))
    return RuleValue::Error("folder did not exist");
  ValuePtr list = RuleValue::List();
  // A '/' in the pattern would search another folder.
  if (pattern.find('/') != std::string::npos) return list;
  WIN32_FIND_DATA found;
  const HANDLE search = FindFirstFile(searched + "/" + pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return list;
  do {
    const std::string_view name = found.cFileName;
    const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (name.starts_with('.') || isFolder != folders) continue;
    list->Push(AtomIn(w, folder + "/" + std::string(name), folders ? WK::Folder : WK::File));
  } while (FindNextFile(search, &found));
  FindClose(search);
  return list;
}
ValuePtr FOPflist(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return ListEntries(w, ArgWord(call, 4), "*", false);
}
ValuePtr FOPfmatch(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return ListEntries(w, ArgWord(call, 4), ArgWord(call, 6), false);
}
ValuePtr FOPdlist(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return ListEntries(w, ArgWord(call, 4), "*", true);
}
ValuePtr FOPdmatch(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return ListEntries(w, ArgWord(call, 4), ArgWord(call, 6), true);
}

/// The new folder is the parent's text, a '/' and the name, as the user gave both.
ValuePtr FOPnewdir(Rule*, RuleValue& call, ValuePtr*, RCLWorld&) {
  if (!CreateDirectory(LastText(call) + "/" + ArgWord(call, 5)))
    return RuleValue::Error("couldn't create the directory");
  return nullptr;
}

ValuePtr FOPchdir(Rule*, RuleValue& call, ValuePtr*, RCLWorld&) {
  if (!SetCurrentFolder(LastText(call))) return RuleValue::Error("couldn't change directory");
  return nullptr;
}

ValuePtr FOPcurdir(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return FolderValue(w, GetCurrentFolder()); }

ValuePtr FOPparent(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const std::string folder = WithoutTrailingSlash(ArgWord(call, 4));
  const size_t slash = folder.rfind('/');
  return FolderValue(w, slash == std::string::npos ? folder : folder.substr(0, slash));
}

ValuePtr FOPdbase(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const std::string folder = WithoutTrailingSlash(ArgWord(call, 4));
  const size_t slash = folder.rfind('/');
  return StringValue(w, slash == std::string::npos ? folder : folder.substr(slash + 1));
}

ValuePtr FOPsubdir(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const bool shortForm = ArgCount(call) < 4;
  const std::string& name = shortForm ? ArgWord(call, 1) : LastText(call);
  const std::string& folder = shortForm ? LastText(call) : ArgWord(call, 1);
  return FolderValue(w, WithoutTrailingSlash(folder) + "/" + name);
}

ValuePtr FOPdexist(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const std::string folder = WithoutTrailingSlash(ArgWord(call, 1));
  return Truth(w, CanListFolder(folder.empty() ? "/" : folder));
}

ValuePtr FOPdsay(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const std::string folder = WithoutTrailingSlash(ArgWord(call, 2));
  const size_t slash = folder.rfind('/');
  SayPath(w, "folder", folder, slash == std::string::npos ? folder : folder.substr(slash + 1));
  return nullptr;
}

constexpr ProcEntry kProcs[] = {
    {"FOPcombine", FOPcombine},   {"FOPaddextn", FOPaddextn}, {"FOPindir", FOPindir},   {"FOPnextfile", FOPnextfile},
    {"FOPprevfile", FOPprevfile}, {"FOPchkfil", FOPchkfil},   {"FOPchkdir", FOPchkdir}, {"FOP2str", FOP2str},
    {"FOPdir", FOPdir},           {"FOPfbase", FOPfbase},     {"FOPextn", FOPextn},     {"FOPflen", FOPflen},
    {"FOPftim", FOPftim},         {"FOPfexist", FOPfexist},   {"FOPfsay", FOPfsay},     {"FOPfdel", FOPfdel},
    {"FOPfdelmany", FOPfdelmany}, {"FOPflist", FOPflist},     {"FOPfmatch", FOPfmatch}, {"FOPnewdir", FOPnewdir},
    {"FOPchdir", FOPchdir},       {"FOPcurdir", FOPcurdir},   {"FOPparent", FOPparent}, {"FOPdbase", FOPdbase},
    {"FOPsubdir", FOPsubdir},     {"FOPdexist", FOPdexist},   {"FOPdsay", FOPdsay},     {"FOPdlist", FOPdlist},
    {"FOPdmatch", FOPdmatch},
};

}  // namespace

ProcTopic PathProcs() { return {kProcs}; }

}  // namespace lumessa
