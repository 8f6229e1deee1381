#include "ui/com_ports.h"

#include <QComboBox>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include "link/device_names.h"

namespace korund {

namespace {

// Characters 4 to 6 (counting from 1) as a decimal number, 0 when they are not one.
int32_t PortNumberOfName(const std::string& name) {
  const std::string digits = name.size() > 3 ? name.substr(3, 3) : std::string();
  if (digits.empty()) return 0;
  int32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value & 0xFF;
}

// A small serial connector: a trapezoid shell with two rows of pins.
QIcon PortIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(40, 60, 110), 1));
  p.setBrush(QColor(120, 150, 210));
  const QPointF shell[] = {{1, 4}, {15, 4}, {13, 12}, {3, 12}};
  p.drawPolygon(shell, 4);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  for (int i = 0; i < 5; ++i) p.drawEllipse(QPointF(3.5 + i * 2.25, 6.5), 0.8, 0.8);
  for (int i = 0; i < 4; ++i) p.drawEllipse(QPointF(4.6 + i * 2.25, 9.5), 0.8, 0.8);
  return QIcon(pixmap);
}

}  // namespace

std::vector<TComPort> ListComPorts(const std::string& prefix) {
  std::vector<TComPort> ports;
  const std::string names = QueryDeviceNames();
  size_t pos = 0;
  while (pos < names.size()) {
    const size_t end = names.find('\0', pos);
    const std::string token = names.substr(pos, end == std::string::npos ? end : end - pos);
    if (token.empty()) break;
    if (token.compare(0, prefix.size(), prefix) == 0)
      ports.push_back(TComPort{token, PortNumberOfName(token)});
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return ports;
}

void FillPortList(QComboBox* list, const std::string& prefix) {
  const QIcon icon = PortIcon();
  list->clear();
  for (const TComPort& port : ListComPorts(prefix))
    list->addItem(icon, QString::fromStdString(port.Name), port.Number);
}

int32_t SelectedPortNumber(const QComboBox* list) {
  return list->currentIndex() < 0 ? 0 : list->currentData().toInt();
}

}  // namespace korund
