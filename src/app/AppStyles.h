#pragma once
// The visual styles offered by the style chooser. Each has the id under which it is stored as
// "ApplicationLook" (ids of the older style list map onto the nearest of ours).
#include <QString>
#include <vector>

namespace varnel::app {

inline constexpr char kLookSettingKey[] = "ApplicationLook";

struct AppStyle
{
    int id;
    QString name;
};

// Light (Fusion), dark (Fusion with a dark palette) and the platform's own style.
const std::vector<AppStyle>& AppStyles();
inline constexpr int kDefaultLookId = 215;
// The id of ours that a stored id stands for (unknown ids give the default).
int NormalizeLookId(int storedId);
// Applies the style to the whole application.
void ApplyLook(int id);

} // namespace varnel::app
