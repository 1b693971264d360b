// Small forms built with the toolkit for its own tests: a counter-like
// form with edits in a panel, buttons, a page control, a menu and a timer,
// and a password dialog shown modally from it.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/clock.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/menus.h"

namespace sample {

// A modal dialog: a masked password edit, OK and Cancel.
class TPassDlgF : public ui::Form {
 public:
  // The body only sets up controls that already exist: C++ builds the base form and then the
  // members declared below before it runs.
  TPassDlgF() : ui::Form("TPassDlgF", "PassDlgF") {
    Caption = "Clave";
    SetBounds(200, 150, 260, 130);
    Label1.SetBounds(12, 14, 60, 13);
    MaskEdit1.SetBounds(80, 10, 150, 21);
    MaskEdit1.PasswordChar = "*";
    OKBtn.SetBounds(40, 56, 75, 25);
    OKBtn.ModalResult = ui::mrOk;
    OKBtn.Default = true;
    CancelBtn.SetBounds(130, 56, 75, 25);
    CancelBtn.ModalResult = ui::mrCancel;
    CancelBtn.Cancel = true;
    // The edit is cleared when the dialog shows, not when it closes, so the opener can still read
    // the typed text after ShowModal returns, and a dialog shown twice starts empty.
    OnShow = [this](ui::Component*) { MaskEdit1.Text = ""; };
  }
  ui::Label Label1{this, "Label1", "Clave:"};
  ui::MaskEdit MaskEdit1{this, "MaskEdit1"};
  ui::Button OKBtn{this, "OKBtn", "Aceptar"};
  ui::Button CancelBtn{this, "CancelBtn", "Cancelar"};
};

// The main sample: records every event it sees in `log`.
class TCounterF : public ui::Form {
 public:
  TCounterF() : ui::Form("TCounterF", "CounterF") {
    Caption = "Mostrador";
    SetBounds(0, 0, 480, 340);
    Menu = &MainMenu1;

    EdOper.SetBounds(90, 12, 80, 21);
    LabOper.SetBounds(12, 16, 70, 13);
    Panel1.SetBounds(8, 44, 300, 70);
    EdClient.SetBounds(82, 8, 120, 21);
    LabClient.SetBounds(8, 12, 70, 13);
    EdPhone.SetBounds(82, 38, 120, 21);
    EdPhone.EditMask = "(000)000-0000;1;_";
    LabPhone.SetBounds(8, 42, 70, 13);
    BtnSave.SetBounds(320, 12, 130, 30);
    BtnCancel.SetBounds(320, 50, 130, 30);
    SBRush.SetBounds(320, 90, 60, 30);
    SBRush.GroupIndex = 1;
    SBNormal.SetBounds(390, 90, 60, 30);
    SBNormal.GroupIndex = 1;
    SBNormal.Down = true;
    CheckBox1.SetBounds(12, 124, 160, 17);
    PageControl1.SetBounds(8, 150, 300, 130);
    Memo1.SetBounds(8, 8, 270, 80);
    ComboBox1.SetBounds(8, 8, 150, 21);
    ComboBox1.Items = std::vector<std::string>{"Lavado", "Planchado", "Sastreria"};
    Shape1.SetBounds(320, 140, 40, 40);
    Shape1.BrushColor = ui::clSkyBlue;
    Shape1.Kind = ui::ShapeType::Circle;
    ProgressBar1.SetBounds(320, 190, 130, 17);
    ProgressBar1.Position = 40;
    StatusBar1.SetBounds(0, 296, 480, 20);
    StatusBar1.AddPanel(120).Text = "Operador";
    StatusBar1.AddPanel(200).Text = "Listo";
    // Hidden on the form, this label holds the question that BtnCancel's handler passes to
    // MessageDlg, so a new caption changes the prompt.
    LabCancelQ.Visible = false;
    Timer1.Interval = 100;
    // Nothing in this class turns the timer on; code that holds the form has to, and Guarda1 stays
    // disabled until the tick.
    Timer1.Enabled = false;

    // The controls differ in type, so the list holds base pointers. Panel1 is tracked along with
    // the two edits inside it, so the log can show the panel's own enter and exit events beside
    // theirs.
    for (ui::Control* c : std::initializer_list<ui::Control*>{&EdOper, &Panel1, &EdClient, &EdPhone})
      Track(*c);
    EdOper.OnChange = [this](ui::Component*) { log.push_back("EdOper.Change=" + EdOper.Text()); };
    EdOper.OnKeyDown = [this](ui::Component*, ui::KeyCode& k, ui::ShiftState) {
      log.push_back("EdOper.KeyDown " + std::to_string(k));
    };
    // The key is logged before it is changed, so the log shows Enter as 13 and an asterisk as 42
    // although both leave here as 0.
    EdOper.OnKeyPress = [this](ui::Component*, char32_t& k) {
      log.push_back("EdOper.KeyPress " + std::to_string(unsigned(k)));
      if (k == '\r') {  // Enter moves on, as the counter fields do
        k = 0;
        SelectNext();
      }
      if (k == '*') k = 0;  // never typed into the field
    };
    BtnSave.OnClick = [this](ui::Component*) { BtnSaveClick(); };
    BtnCancel.OnClick = [this](ui::Component*) {
      // Only mrNo stops the cancel; whatever else the dialog returns goes on to clear EdClient.
      // EdOper and EdPhone keep their text.
      if (ui::MessageDlg(LabCancelQ.Caption(), ui::MsgType::Confirmation, ui::mbYesNo) == ui::mrNo) {
        log.push_back("cancel refused");
        return;
      }
      log.push_back("cancelled");
      EdClient.Text = "";
    };
    Timer1.OnTimer = [this](ui::Component*) {
      ++ticks;
      Timer1.Enabled = false;  // acts once, as the counter's unlock timer does
      Guarda1.Enabled = true;
    };
    Guarda1.OnClick = [this](ui::Component*) { log.push_back("Guarda1"); };
    Salir1.OnClick = [this](ui::Component*) { Close(); };
    Guarda1.Enabled = false;
  }

  void BtnSaveClick() {
    auto dlg = ui::CreateForm<TPassDlgF>();
    const int r = dlg->ShowModal();
    // The result and the text are logged for OK and Cancel alike, since nothing here branches on
    // r. The text is read from the dialog's own edit, so dlg has to outlive the modal run.
    log.push_back("password dialog " + std::to_string(r) + " " + dlg->MaskEdit1.Text());
  }

  // Entries stand in the order the handlers ran. Those handlers hold this form's address, so the
  // form must stay where it was built.
  std::vector<std::string> log;
  int ticks = 0;

  // Declaration order matters from here on: each member passes its parent's address to its
  // constructor, so a parent stands above its children. Destruction runs in reverse, so children
  // go before their parents.
  ui::MainMenu MainMenu1{this, "MainMenu1"};
  ui::MenuItem Facturas1{&MainMenu1, "Facturas1", "Facturas"};
  ui::MenuItem Guarda1{&Facturas1, "Guarda1", "Guarda", "F10"};
  ui::MenuItem Salir1{&Facturas1, "Salir1", "Salir"};
  ui::MenuItem Espanol1{&MainMenu1, "Espanol1", "Lenguaje"};

  ui::Label LabOper{this, "LabOper", "Operador"};
  ui::Edit EdOper{this, "EdOper"};
  ui::Panel Panel1{this, "Panel1"};
  ui::Label LabClient{&Panel1, "LabClient", "Cliente"};
  ui::Edit EdClient{&Panel1, "EdClient"};
  ui::Label LabPhone{&Panel1, "LabPhone", "Telefono"};
  ui::MaskEdit EdPhone{&Panel1, "EdPhone"};
  ui::Button BtnSave{this, "BtnSave", "Guardar"};
  ui::Button BtnCancel{this, "BtnCancel", "Cancela F3"};
  ui::SpeedButton SBRush{this, "SBRush", "Urgente"};
  ui::SpeedButton SBNormal{this, "SBNormal", "Normal"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Imprimir Recibo"};
  ui::PageControl PageControl1{this, "PageControl1"};
  ui::TabSheet TabSheet1{&PageControl1, "TabSheet1", "Notas"};
  ui::Memo Memo1{&TabSheet1, "Memo1"};
  ui::TabSheet TabSheet2{&PageControl1, "TabSheet2", "Servicio"};
  ui::ComboBox ComboBox1{&TabSheet2, "ComboBox1"};
  ui::Shape Shape1{this, "Shape1"};
  ui::ProgressBar ProgressBar1{this, "ProgressBar1"};
  ui::StatusBar StatusBar1{this, "StatusBar1"};
  ui::Label LabCancelQ{this, "LabCancelQ", "Cancelar la Factura?"};
  ui::Timer Timer1{this, "Timer1"};

 private:
  void Track(ui::Control& c) {
    // The name is taken from the sender when the event fires, so the handlers don't hold on to c.
    c.OnEnter = [this](ui::Component* s) { log.push_back("enter " + s->Name()); };
    c.OnExit = [this](ui::Component* s) { log.push_back("exit " + s->Name()); };
  }
};

}  // namespace sample
