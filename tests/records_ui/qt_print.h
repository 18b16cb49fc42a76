#pragma once
// Failed comparisons of window texts print the texts, not their code units.
#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
