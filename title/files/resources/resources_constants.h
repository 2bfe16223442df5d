// Names of the data set that the resource tables open. They come with the title's values
// (zqr_title.json, SetDataFileNames); until then every name is empty and nothing is found.
#pragma once

namespace title::files {

struct DataFileNames {
  // The resource definitions file and the bank-definitions file, opened by name.
  const char* definitions = "";
  const char* bankDefinitions = "";
  // A group's archive is this prefix followed by its definition's file name; it holds the
  // record file and the image archive under these member names.
  const char* groupFolderPrefix = "";
  const char* groupRecordMember = "";
  const char* groupImageMember = "";
  // A bank's archive is this prefix followed by its definition's file name; it holds the
  // bank file under this member name.
  const char* bankFolderPrefix = "";
  const char* bankMember = "";
  // The front end's archives: the font file is the member fontMember of the archive
  // fontArchivePrefix + fontArchiveName; the message files are members of messageArchive.
  const char* fontArchivePrefix = "";
  const char* fontArchiveName = "";
  const char* fontMember = "";
  const char* messageArchive = "";
};

// The title's names (the caller keeps them alive), or null for the empty ones.
void SetDataFileNames(const DataFileNames* names);
const DataFileNames& CurrentDataFileNames();

}  // namespace title::files
