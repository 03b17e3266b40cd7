// Download addresses, built from the update servers of LauncherOption and overridden
// by the optional data/internal.txt. Every call reads that file afresh, so an edited
// file counts from the next call on; any thread may call at any time.
#pragma once

#include <string>

#include "launcher/config/launcher_option.h"
#include "launcher/transfer/url_pair.h"

namespace config {

// Base address of urlinfo_new.ini and FileInfo.dat (DOWNLOADPATH.URLINFO) + suffix.
transfer::UrlPair urlInfoUrls(const std::wstring& suffix);
// Base address of the installation's executable (DOWNLOADPATH.LAUNCHER) + suffix.
transfer::UrlPair launcherUrls(const std::wstring& suffix);
// Base address of the update steps' torrent files (DOWNLOADPATH.DOWNLOAD) + suffix.
transfer::UrlPair downloadUrls(const std::wstring& suffix);
// Base address of the integrity check's repair downloads (DOWNLOADPATH.FILECHECK) + suffix.
std::wstring fileCheckUrl(const std::wstring& suffix);
// Whether the launcher's clone update runs (LAUNCHER_UPDATE.USE starts with "1").
bool launcherUpdateEnabled();

// The same against given servers instead of LauncherOption::instance() (tests, tools).
transfer::UrlPair urlInfoUrls(const std::wstring& suffix, const LauncherOption& servers);
transfer::UrlPair launcherUrls(const std::wstring& suffix, const LauncherOption& servers);
transfer::UrlPair downloadUrls(const std::wstring& suffix, const LauncherOption& servers);
std::wstring fileCheckUrl(const std::wstring& suffix, const LauncherOption& servers);

}  // namespace config
