/*
 * Builds the one-line texts of a TPortInfo. Adapter gives the USB ids followed by maker and
 * product, and Describe joins the driver, that adapter text, the serial number and the by-id name
 * with ", ", leaving out each part that is empty.
 */
#include "serial/PortInfo.h"

namespace {

// "QinHeng Electronics USB Serial", without a maker's name repeated in the product's.
QString makerAndProduct(const TPortInfo& info)
{
    // Manufacturer "FTDI" with Product "FTDI FT232R" gives "FTDI FT232R". An empty manufacturer
    // returns the product as it is, even when that is empty too.
    if (info.Manufacturer.isEmpty() || info.Product.startsWith(info.Manufacturer))
        return info.Product;
    if (info.Product.isEmpty())
        return info.Manufacturer;
    return info.Manufacturer + QLatin1Char(' ') + info.Product;
}

} // namespace

QString TPortInfo::Adapter() const
{
    if (!IsUsb())
        return {};
    QString adapter = VendorId + QLatin1Char(':') + ProductId;
    const QString names = makerAndProduct(*this);
    if (!names.isEmpty())
        adapter += QLatin1Char(' ') + names;
    return adapter;
}

QString TPortInfo::Describe() const
{
    QStringList parts;
    if (!Driver.isEmpty())
        parts << Driver;
    if (IsUsb())
        parts << QStringLiteral("USB ") + Adapter();
    if (!SerialNumber.isEmpty())
        parts << QStringLiteral("SN ") + SerialNumber;
    if (!ById.isEmpty())
        parts << QStringLiteral("by-id ") + ById;
    return parts.join(QStringLiteral(", "));
}
