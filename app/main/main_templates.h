// Dialog templates of the main window (102), the settings dialog and page (361, 362) and the closing notice (483),
// registered once per process.
#pragma once

void RegisterMainTemplates();
