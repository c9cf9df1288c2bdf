// Whether the native side serves the « Suivi FA » workbook commands
// (fa_export_excel, fa_import_excel); their buttons stay hidden until then.
export const FOLLOW_UP_WORKBOOK_SERVED = false;
