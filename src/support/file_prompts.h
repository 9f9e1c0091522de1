#pragma once
// The operator's file-name prompts, and the file stem they propose as the starting name.
#include <string>

// The file name without folder and extension: "C:\A\setup.old.Kx24" gives "setup".
std::string FileStem(const std::string& path);

// True and the chosen path when the operator confirms; the extension may be given as "Kx24",
// ".Kx24" or "*.Kx24". A chosen name that holds a line break is refused with an error box.
bool AskOpenFileName(void* owner, const std::string& initialFolder, const std::string& extension,
                     const std::string& currentPath, std::string& chosenPath);
bool AskSaveFileName(void* owner, const std::string& initialFolder, const std::string& extension,
                     const std::string& currentPath, std::string& chosenPath);
