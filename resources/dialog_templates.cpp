// The four setup dialog templates: open options, save options, parse line
// and define field. Positions and sizes are dialog units.
#include "resources/dialog_templates.h"

#include <iterator>

namespace vx {
namespace {

using K = ItemKind;

// Rows run in tab order, so a label must stay directly before the edit field its mnemonic should
// reach: 201 before 305, 202 before 306. ITEM_GROUP on 300 and 302 splits the radio buttons into
// two independent pairs. Ids have meaning only within one dialog: 330 is a check box here but a
// push button in kParseLine.
constexpr DialogItemTemplate kOpenOptions[] = {
    {-1, K::Static, 0, 3, 3, 99, 9, "Opciones de apertura"},
    {-1, K::GroupBox, 0, 3, 13, 99, 37, "Juego de caracteres"},
    {300, K::RadioButton, ITEM_GROUP, 6, 23, 42, 12, "&ANSI"},
    {301, K::RadioButton, 0, 6, 35, 42, 12, "&IBM PC"},
    {-1, K::GroupBox, 0, 3, 56, 125, 37, "Formato de archivo"},
    {302, K::RadioButton, ITEM_GROUP, 6, 66, 117, 12, "Valores delimitados por &carácter"},
    {303, K::RadioButton, 0, 6, 78, 107, 12, "Valores de longitud &fija"},
    {304, K::CheckBox, 0, 3, 98, 156, 12, "P&rimera línea contiene nombres de campos"},
    {200, K::GroupBox, 0, 3, 112, 125, 56, "Opciones del delimitador"},
    {201, K::Static, 0, 6, 126, 92, 9, "Carácter &delimitador:"},
    {305, K::Edit, 0, 98, 124, 20, 12, ""},
    {202, K::Static, 0, 6, 140, 92, 9, "&Número de registros a leer:"},
    {306, K::Edit, ITEM_HSCROLL, 98, 138, 20, 12, ""},
    {330, K::CheckBox, 0, 6, 152, 100, 12, "Adivinar &tipos de datos"},
    {307, K::CheckBox, 0, 3, 173, 90, 12, "&Poner por defecto"},
    {1, K::DefaultButton, 0, 113, 3, 37, 15, "Aceptar"},
    {2, K::PushButton, 0, 113, 21, 37, 15, "Cancelar"},
    {10, K::PushButton, 0, 113, 42, 37, 15, "Ay&uda"},
};

// Shares ids 300 to 305 with kOpenOptions but has no 306, 307 or 330, so code serving both dialogs
// cannot count on those controls. The label 201 must stay directly before 305.
constexpr DialogItemTemplate kSaveOptions[] = {
    {-1, K::Static, 0, 3, 3, 99, 9, "Opciones de almacenamiento"},
    {-1, K::GroupBox, 0, 3, 13, 99, 38, "Juego de caracters"},
    {300, K::RadioButton, ITEM_GROUP, 6, 23, 42, 12, "&ANSI"},
    {301, K::RadioButton, 0, 6, 35, 42, 12, "&IBM PC"},
    {-1, K::GroupBox, 0, 3, 57, 125, 46, "Formato de archivo"},
    {302, K::RadioButton, ITEM_GROUP, 6, 69, 114, 12, "Valores delimtados por &carácter"},
    {303, K::RadioButton, 0, 6, 84, 107, 12, "Valores de longitud &fija"},
    {201, K::Static, 0, 3, 110, 84, 9, "Carácter &delimitador:"},
    {305, K::Edit, 0, 93, 108, 35, 12, ""},
    {304, K::CheckBox, 0, 3, 122, 156, 12, "P&rimera línea contiene nombres de campo"},
    {1, K::DefaultButton, 0, 133, 3, 37, 15, "Aceptar"},
    {2, K::PushButton, 0, 133, 21, 37, 15, "Cancelar"},
    {10, K::PushButton, 0, 133, 42, 37, 15, "Ay&uda"},
};

// The label has id -1 yet still needs its place before 332, because its mnemonic passes the focus
// on to the next item.
constexpr DialogItemTemplate kParseLine[] = {
    {-1, K::Static, 0, 3, 3, 94, 9, "&Línea de análisis:"},
    {332, K::Edit, ITEM_HSCROLL, 3, 14, 205, 12, ""},
    {330, K::PushButton, 0, 3, 39, 37, 15, "&Adivinar"},
    {331, K::PushButton, 0, 43, 39, 37, 15, "&Borrar"},
    {1, K::DefaultButton, 0, 93, 39, 37, 15, "Aceptar"},
    {2, K::PushButton, 0, 133, 39, 37, 15, "Cancelar"},
    {10, K::PushButton, 0, 173, 39, 37, 15, "Ay&uda"},
};

// The combo box spans y 47 to 103, past the dialog's height of 81, because a drop-down's height
// includes its opened list. Labels 201, 202 and 203 caption different fields than the same ids do
// in the option dialogs.
constexpr DialogItemTemplate kDefineField[] = {
    {-1, K::Static, 0, 3, 3, 50, 9, "Definir campo"},
    {-1, K::GroupBox, 0, 3, 15, 125, 25, "Tipo de dato"},
    {321, K::RadioButton, ITEM_GROUP, 7, 25, 40, 12, "&Carácter"},
    {322, K::RadioButton, 0, 48, 25, 42, 12, "&Numérico"},
    {323, K::RadioButton, 0, 92, 25, 30, 12, "&Fecha"},
    {203, K::Static, 0, 3, 49, 60, 9, "&Plantilla de fecha:"},
    {320, K::ComboBox, ITEM_SORTED, 63, 47, 73, 56, ""},
    {201, K::Static, 0, 3, 68, 30, 9, "&Anchura:"},
    {325, K::Edit, 0, 37, 66, 20, 12, ""},
    {202, K::Static, 0, 66, 68, 62, 9, "&Dígitos decimales:"},
    {324, K::Edit, 0, 132, 66, 20, 12, ""},
    {1, K::DefaultButton, 0, 140, 3, 37, 15, "Aceptar"},
    {2, K::PushButton, 0, 140, 21, 37, 15, "Cancelar"},
    {10, K::PushButton, 0, 140, 42, 37, 15, "Ay&uda"},
};

// std::size keeps each count in step with its array, so adding a row needs no second edit, though
// the dialog's size may have to grow.
constexpr DialogTemplate kTemplates[] = {
    {DLG_OPEN_OPTIONS, 156, 189, kOpenOptions, std::size(kOpenOptions)},
    {DLG_SAVE_OPTIONS, 174, 138, kSaveOptions, std::size(kSaveOptions)},
    {DLG_PARSE_LINE, 213, 60, kParseLine, std::size(kParseLine)},
    {DLG_DEFINE_FIELD, 180, 81, kDefineField, std::size(kDefineField)},
};

}  // namespace

// The result points into constant data that lives as long as the process; callers must not free
// it.
const DialogTemplate *FindDialogTemplate(uint16_t id) {
    // Iterating by reference matters: the address of a by-value copy would dangle after the
    // return.
    for (const DialogTemplate &t : kTemplates)
        if (t.resourceId == id) return &t;
    // The ids have gaps, so 2 and 4, for example, end here.
    return nullptr;
}

}  // namespace vx
