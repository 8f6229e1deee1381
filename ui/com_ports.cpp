/*
 * Draws the serial-port icon once per fill and fills a combo box from GetCOMPorts, each item
 * carrying the port number as its data, which SelectedPortNumber reads back.
 */
#include "ui/com_ports.h"

#include <QComboBox>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include "fiscal/com_ports.h"

namespace korund {

namespace {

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

// Clearing first makes a refill replace the earlier list rather than append to it.
void FillPortList(QComboBox* list, const std::string& prefix) {
  const QIcon icon = PortIcon();
  list->clear();
  for (const TComPort& port : GetCOMPorts(prefix))
    list->addItem(icon, QString::fromStdString(port.Name), static_cast<int>(port.Number));
}

// With no selection currentData would hold no value; the index check returns 0 directly.
int32_t SelectedPortNumber(const QComboBox* list) {
  return list->currentIndex() < 0 ? 0 : list->currentData().toInt();
}

}  // namespace korund
