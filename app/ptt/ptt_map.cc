// The PTT window's map button: the talker's position as a static map
// picture, fetched on the application's HTTP worker and shown in MapView.
#include "app/ptt/ptt_dlg.h"
#include "app/ptt/ptt_ids.h"

void PTTDlg::OnBnClickedPTTMapButton() {}

LRESULT PTTDlg::OnMapReady(WPARAM, LPARAM) { return 0; }
