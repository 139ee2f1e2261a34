// Whole files as bytes, for the tests that compare what the programs wrote.
#pragma once

#include <filesystem>
#include <map>
#include <string>

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& content);

// Every regular file under root, by its path relative to root.
std::map<std::string, std::string> FilesUnder(const std::filesystem::path& root);

// Text mode written out plainly, apart from the product's console: every '\n'
// becomes CR LF.
std::string TextMode(const std::string& text);
