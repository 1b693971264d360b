// The real dialogs of the program: message boxes, questions, input boxes,
// file and folder dialogs, the print and printer-setup dialogs.
#include <QAbstractButton>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

#include "platform/qt/qt_bridge.h"
#include "platform/qt/qt_common.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace ui::qt {

namespace {


// "Texto|*.txt;*.csv|Todos|*.*" -> "Texto (*.txt *.csv);;Todos (*.*)"
QString QtFilter(const std::string& filter) {
  // The parts pair up as label and patterns, so the loop steps by two. A last label with no
  // patterns after it is dropped, and an empty filter gives an empty string, since splitting it
  // yields a single part.
  const QStringList parts = Q(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    out << parts[i] + " (" + patterns + ")";
  }
  return out.join(";;");
}

// One row ties a button flag of the request to Qt's button, to the result the caller gets and to
// the two captions. The order of the rows matters: the input box takes its captions from rows 2
// and 3 by position.
struct ButtonMap {
  MsgButton ours;
  QMessageBox::StandardButton theirs;
  int result;
  const char* spanish;
  const char* english;
};
// The buttons speak the screen's language: a Spanish question is answered
// with "Si" or "No", whatever language the toolkit itself was built with.
constexpr ButtonMap kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes, "Si", "Yes"},
    {mbNo, QMessageBox::No, mrNo, "No", "No"},
    {mbOK, QMessageBox::Ok, mrOk, "Aceptar", "OK"},
    {mbCancel, QMessageBox::Cancel, mrCancel, "Cancelar", "Cancel"},
    {mbAbort, QMessageBox::Abort, mrAbort, "Anular", "Abort"},
    {mbRetry, QMessageBox::Retry, mrRetry, "Reintentar", "Retry"},
    {mbIgnore, QMessageBox::Ignore, mrIgnore, "Ignorar", "Ignore"},
};

QString ButtonText(const ButtonMap& b) { return Q(ScreenInEnglish() ? b.english : b.spanish); }

class QtDialogs : public Dialogs {
 public:
  // Each kind builds its dialog on the stack, blocks until the user closes it and returns the
  // answer from its own case.
  DialogAnswer Show(const DialogRequest& r) override {
    EnsureApplication();
    DialogAnswer a;
    const QString caption = Q(r.caption.empty() ? App().Title : r.caption);
    switch (r.kind) {
      case DialogKind::Message:
      case DialogKind::Question: {
        QMessageBox box;
        ShowOverCoveredWindows(box);
        box.setWindowTitle(caption);
        box.setText(Q(r.text));
        box.setIcon(r.type == MsgType::Warning       ? QMessageBox::Warning
                    : r.type == MsgType::Error        ? QMessageBox::Critical
                    : r.type == MsgType::Confirmation ? QMessageBox::Question
                    : r.type == MsgType::Custom       ? QMessageBox::NoIcon
                                                      : QMessageBox::Information);
        QMessageBox::StandardButtons buttons;
        for (auto& b : kButtons)
          if (r.buttons & b.ours) buttons |= b.theirs;
        // A request with none of the known flags still gets an OK button. It is set here, before
        // the captions, so that it is renamed like the others.
        if (!buttons) buttons = QMessageBox::Ok;
        box.setStandardButtons(buttons);
        // button() gives null for a button that was not put in the box, so only those shown are
        // renamed.
        for (auto& b : kButtons)
          if (QAbstractButton* shown = box.button(b.theirs)) shown->setText(ButtonText(b));
        // A negative value in either coordinate leaves the placing to Qt.
        if (r.x >= 0 && r.y >= 0) {
          box.show();
          box.move(r.x, r.y);
        }
        const int pressed = box.exec();
        // The answer for an exec() value that matches no row: Cancel if it was offered, else No,
        // else OK. With Yes and No offered it starts as mrNo, and the loop replaces it when a
        // known button was pressed.
        a.result = (r.buttons & mbCancel) ? mrCancel : (r.buttons & mbNo) ? mrNo : mrOk;
        for (auto& b : kButtons)
          if (pressed == b.theirs) a.result = b.result;
        return a;
      }
      case DialogKind::Input: {
        QInputDialog dlg;
        ShowOverCoveredWindows(dlg);
        dlg.setWindowTitle(caption);
        dlg.setLabelText(Q(r.text));
        dlg.setTextEchoMode(r.password ? QLineEdit::Password : QLineEdit::Normal);
        dlg.setTextValue(Q(r.value));
        dlg.setOkButtonText(ButtonText(kButtons[2]));
        dlg.setCancelButtonText(ButtonText(kButtons[3]));
        const bool ok = dlg.exec() == QDialog::Accepted;
        const QString v = dlg.textValue();
        a.result = ok ? mrOk : mrCancel;
        // After a cancel the caller gets back the value it passed in, not the half-typed text.
        a.value = ok ? S(v) : r.value;
        return a;
      }
      case DialogKind::OpenFile:
      case DialogKind::SaveFile:
      case DialogKind::Folder: {
        QString start = Q(r.initialDir);
        // Folder and name are joined: "datos" and "a.txt" start the dialog at "datos/a.txt". With
        // only one of them given, that one is used alone.
        if (!r.value.empty()) start = start.isEmpty() ? Q(r.value) : start + "/" + Q(r.value);
        QString chosen;
        if (r.kind == DialogKind::OpenFile) chosen = QFileDialog::getOpenFileName(nullptr, caption, start, QtFilter(r.filter));
        else if (r.kind == DialogKind::SaveFile) chosen = QFileDialog::getSaveFileName(nullptr, caption, start, QtFilter(r.filter));
        else chosen = QFileDialog::getExistingDirectory(nullptr, caption, start);
        // Qt's static file dialogs return an empty string on cancel, so the value is then empty
        // too, unlike the input box.
        a.result = chosen.isEmpty() ? mrCancel : mrOk;
        a.value = S(chosen);
        return a;
      }
      case DialogKind::Print:
      case DialogKind::PrinterSetup: {
        QPrinter printer;
        if (!r.value.empty()) printer.setPrinterName(Q(r.value));
        printer.setCopyCount(r.copies);
        // The dialog writes the user's choices into this printer object, so the name and copies
        // are read back from it after exec(). Nothing is printed here.
        QPrintDialog dlg(&printer);
        dlg.setWindowTitle(caption);
        a.result = dlg.exec() == QDialog::Accepted ? mrOk : mrCancel;
        a.value = S(printer.printerName());
        a.copies = printer.copyCount();
        return a;
      }
    }
    return a;
  }
};

}  // namespace

std::unique_ptr<Dialogs> MakeDialogs() {
  EnsureApplication();
  return std::make_unique<QtDialogs>();
}

}  // namespace ui::qt
