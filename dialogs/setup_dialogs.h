// The setup dialogs: open options, save options, parse line, define field.
//
// Option 16407 stores the connection, the statement and the host's dialog
// block in the dialog context, then calls RunSetupDialog, which picks the
// template and procedure of the block's kind and shows the dialog modally
// through DialogWithHelpKey. While the outermost driver dialog is up, the
// message-filter hook BUTHOOK turns F1 in any of its controls into a press
// of the dialog's help button (id 10), whose procedure opens its help topic
// with ShowHelp. Every dialog is placed by CenterDialog.
//
// The procedures work on the context directly: the open and save options
// change the connection's flags, delimiter and scanRecords at OK; the parse
// line replaces the parse string of the column's table; define field changes
// the fields behind the block's columns (ApplyFieldDefinition). Errors at OK
// are shown in a warning box (caption 20101) and leave the dialog open;
// what was stored before the error stays stored. Every procedure ends its
// dialog with 1, on OK and on Cancel. The procedures and BUTHOOK are
// exported (include/zorer01.h).
#pragma once

#include <cstdint>

#include "platform/dialog_manager.h"
#include "storage/statement.h"
#include "zorer01.h"

namespace vx {

// What option 16407 stores for the dialog procedures before it runs one.
struct DialogContext {
    Connection *connection = nullptr;
    Statement *statement = nullptr;
    DBDIALOGBLOCK *block = nullptr;
};
DialogContext &TheDialogContext();

// Help topics (context numbers) and the help command.
inline constexpr uint32_t HELP_OPEN_OPTIONS = 10260;
inline constexpr uint32_t HELP_SAVE_OPTIONS = 10261;
inline constexpr uint32_t HELP_DEFINE_FIELD = 10262;
inline constexpr uint32_t HELP_PARSE_LINE = 10263;
inline constexpr uint16_t HELP_CONTEXT = 1;

// The ids of the dialogs' controls that the procedures address.
inline constexpr int ID_HELP = 10;

// Shows the dialog of the context block's kind (0 open options, 2 save
// options, 4 parse line, 5 define field) over the block's owner, with the
// block's unchanged field set to 1 first. Raises MSG_NO_DIALOGS for any
// other kind and when the dialog cannot be created (no display, no window
// backend). `instance` is the driver module's instance handle.
void RunSetupDialog(void *instance);

// Installs BUTHOOK as the message filter unless one is installed, shows the
// dialog modally, removes the hook again when this call installed it; the
// dialog's result (-1 when it was not created).
int DialogWithHelpKey(void *instance, uint16_t resourceId, VxWindow *owner, VxDialogProc proc);

// Opens the driver's help file (string `helpFileId`, in the directory of the
// driver's module file) at topic `data`, for `command` HELP_CONTEXT, over
// `window`.
void ShowHelp(VxWindow *window, uint16_t helpFileId, uint16_t command, uint32_t data);

// The placement rule of CenterDialog: a window of w x h centred on the
// reference area (the screen when `reference` is null), halves rounded
// toward zero, never left of or above 0, moved back inside the screen at the
// right and bottom, and put at 0 when it is larger than the screen.
struct DialogPosition {
    int x, y;
};
DialogPosition CenteredPosition(int w, int h, const WindowRect *reference, ScreenSize screen);
// Moves a dialog to the centre of its owner, or of the screen when it has
// none or its top-level window is minimised.
void CenterDialog(VxWindow *window);

// Stores the connection's table options as the driver's defaults, in
// DriverDefaults and in [VXTXT] of VXX.INI (CharSet, HeaderLine, Delimiter,
// FieldSizing, FieldGuessing, in that order), each written so that
// DBCONNECT reads it back to the same setting.
void WriteDefaults(const Connection &c);

}  // namespace vx
