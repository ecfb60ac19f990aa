#include "viewer/searchfold.h"

#include <algorithm>

namespace Viewer {

QString foldForSearch(const QString& text)
{
    QString folded = text.normalized(QString::NormalizationForm_D);
    const auto dropped = [](QChar c) {
        return c.category() == QChar::Mark_NonSpacing || c == QLatin1Char('/');
    };
    folded.erase(std::remove_if(folded.begin(), folded.end(), dropped), folded.end());
    return folded.toLower();
}

} // namespace Viewer
