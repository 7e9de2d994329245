// The dialog edition's resource numbers.
#define IDD_QUORLAN_DIALOG 102
#define IDP_SOCKETS_INIT_FAILED 103
#define IDR_MAINFRAME 128
#define IDC_EDIT_FILENAME 1000
#define IDC_BUTTON_SEND 1001
