#pragma once
// The page command that collects the user's contacts by running the built-in PowerShell script,
// the script itself and its encoding for PowerShell's -EncodedCommand. How the script's output
// lines are read is in contacts_scan_lines.hpp.

#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vn::app {

// Prints one compact JSON object {"name":...,"number":...} a line: first every Outlook contact
// (MessageClass IPM.Contact; FullName else FileAs; mobile, else business, else home number),
// then every *.contact file of %USERPROFILE%\Contacts (first FormattedName and Number element),
// leaving out entries whose name or number is empty. An error only ends its source early.
inline constexpr std::string_view CONTACTS_SCRIPT = R"ps(
$ErrorActionPreference = 'SilentlyContinue'
function Out-Contact($name, $num) {
  if ($name -and $num) {
    [pscustomobject]@{ name = [string]$name; number = [string]$num } | ConvertTo-Json -Compress
  }
}
try {
  $app = New-Object -ComObject Outlook.Application
  $mapi = $app.GetNamespace('MAPI')
  foreach ($item in $mapi.GetDefaultFolder(10).Items) {
    if ($item.MessageClass -ne 'IPM.Contact') { continue }
    $name = $item.FullName
    if (!$name) { $name = $item.FileAs }
    $num = $item.MobileTelephoneNumber
    if (!$num) { $num = $item.BusinessTelephoneNumber }
    if (!$num) { $num = $item.HomeTelephoneNumber }
    Out-Contact $name $num
  }
} catch {}
try {
  $dir = Join-Path $env:USERPROFILE 'Contacts'
  foreach ($file in Get-ChildItem -LiteralPath $dir -Filter '*.contact' -File) {
    $xml = Get-Content -Raw -LiteralPath $file.FullName
    $name = ''; if ($xml -match '<(?:\w+:)?FormattedName>([^<]+)') { $name = $Matches[1] }
    $num = ''; if ($xml -match '<(?:\w+:)?Number>([^<]+)') { $num = $Matches[1] }
    Out-Contact $name $num
  }
} catch {}
)ps";

// The UTF-16LE code units of `script` in standard base64 with padding, on one line.
std::string encode_powershell_command(std::string_view script);

// Runs `powershell` and resolves with the JSON array of the WinContact records it printed (in
// its order, de-duplicated by trimmed number). Rejects only when the program cannot be started:
// "contacts scan failed: " and the start error. Blocks the calling thread until it has exited.
base::Result<base::Json> cmd_sync_windows_contacts();

}  // namespace vn::app
