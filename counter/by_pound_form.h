#pragma once
// Sale by weight: the weight dialog TByPoundF (one instance for the run;
// its serial port opens at the first request and stays open) and the
// typed-weight form TNoBalanceF for a shop without a scale (port 99).

#include <functional>
#include <memory>
#include <string>

#include "app/operators.h"
#include "counter/scale.h"
#include "platform/devices/serial_port.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace counter {

// The typed weight. The caller reads wwDBEdit1's text after it closes.
class TNoBalanceF : public ui::Form {
 public:
  TNoBalanceF();
  void FormShow(ui::Component* Sender);
  void wwDBEdit1KeyPress(ui::Component* Sender, char32_t& Key);
  void Button1Click(ui::Component* Sender);

  int OperRank = 0;
  // Shows the scale settings form (the program gives it; it works on the
  // data module's Balance table).
  std::function<void()> ShowScaleSettings;

  ui::Label Label1{this, "Label1", "Entre Peso articulos"};
  // One to three digits, then optionally a point and one or two digits.
  ui::Edit wwDBEdit1{this, "wwDBEdit1"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Close"};
  ui::Button Button1{this, "Button1", "Configurar Balanza"};
  // The weight typed on the touch screen.
  app::TTouchKeyboard TouchKeyboard1{this, "TouchKeyboard1"};
  ui::Label Label2{this, "Label2", "Error Balanza"};
  ui::Label Label3{this, "Label3"};
  ui::Label Label4{this, "Label4", "Favor de salir y entrar a esta panalla para activar los cambios."};
};

// Whether a weight text may be typed as it stands (a prefix of the picture
// "#[#][#][.][#][#]").
bool WeightPictureAccepts(const std::string& text);

class TByPoundF : public ui::Form {
 public:
  TByPoundF();
  ~TByPoundF() override;
  void FormShow(ui::Component* Sender);
  void SBPesarClick(ui::Component* Sender);
  // One delivery of the port, on the UI thread.
  void ApdComPort1TriggerAvail(const std::string& delivery);
  void ApdComPort1TriggerLineError(const std::string& what);
  void RadioGroup1Click(ui::Component* Sender);
  // OK: only with a reading of this showing.
  void BitBtn1Click(ui::Component* Sender);

  // ---- filled by the caller before each showing ----
  double UnitPrice = 0, UnitPrice1 = 0, UnitPrice2 = 0;
  double baseprice = 0;
  double MiniWeight = 0, baseWeight = 0;
  double MinimunAmount = 0;
  int comportnum = 6;
  int OperRank = 0;
  double Total = 0;  // the result
  bool Weighed = false;  // a reading (or typed weight) of this showing priced Total
  // Port numbers to devices (the workstation's settings).
  devices::SerialPortMap PortMap;
  // The scale's line (the shop's scale settings); the port is opened again
  // when they change.
  devices::LineSettings Line;
  // Given to the typed-weight form's "Configurar Balanza".
  std::function<void()> ShowScaleSettings;

  ui::Label Label1{this, "Label1", "0000.00"};
  ui::Label Label2{this, "Label2"};
  ui::SpeedButton SBPesar{this, "SBPesar", "Re Pesar"};
  ui::RadioGroup RadioGroup1{this, "RadioGroup1", "Price per Weigh"};
  ui::Label Label6{this, "Label6", "Peso Minimo"};
  ui::Edit Edit1{this, "Edit1"};
  ui::Label Label7{this, "Label7", "Cargo Minimo"};
  ui::Edit Edit2{this, "Edit2"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "OK"};
  ui::BitBtn BitBtn2{this, "BitBtn2", "Cancel"};

  devices::SerialPort ApdComPort1;

 private:
  WeightPrices Prices() const;
  int ChosenRate() const { return RadioGroup1.ItemIndex() < 0 ? 0 : RadioGroup1.ItemIndex(); }
  void TypedWeight();
  devices::LineSettings applied_;  // the line the open port was given
};

}  // namespace counter
