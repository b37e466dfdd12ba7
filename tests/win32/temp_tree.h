// A real directory tree under the Wine prefix's temporary folder, removed
// with everything in it, hidden and system entries included, at the end.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The root ends with a backslash; relative paths use backslashes.
    const std::string& root() const { return root_; }
    std::string Path(const std::string& relative) const { return root_ + relative; }

    void AddDirectory(const std::string& relative) const;
    void AddFile(const std::string& relative, const std::string& content = "x") const;
    void SetAttributes(const std::string& relative, DWORD attributes) const;
    // A symbolic link to a folder, target relative to the link's folder with
    // '/' separators. Wine makes none through its own call, so under Wine it
    // is a link of the Unix side, which Wine shows as a folder with
    // FILE_ATTRIBUTE_REPARSE_POINT. False when none could be made.
    bool AddDirectoryLink(const std::string& relative, const std::string& target);

private:
    std::string root_;
    std::vector<std::string> links_;
};

// No handle holds the directory open, a search's included: the system then
// lets it be opened without sharing.
bool DirectoryIsFree(const std::string& path);

// GetShortPathNameA of a path, or the empty text when it does not convert.
std::string ShortName(const std::string& path);
