#include "uMainUnit.h"

#include "maplist/PassMonitor.h"
#include "maplist/Passes.h"
#include "platform/qt/PassProgress.h"
#include "platform/Search.h"
#include "platform/qt/ShownText.h"

#include <QFont>

#include <optional>
#include <string>

namespace {

// The window was designed at 96 pixels per inch in this font; where the font is missing its
// metrics are the nearest a free font gives.
QFont DesignedFont() {
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"),
                                QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                                QStringLiteral("Sans Serif")});
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    return font;
}

template <typename Control> Control *Named(Control *control, const char *name) {
    control->setObjectName(QLatin1String(name));
    return control;
}

std::string RenameMatchesText(const TMatchCount &count, std::size_t entries) {
    if (count.decorated == 0 && entries > 0)
        return "Open a directory to read the Rsc names";
    return GroupedCount(count.matching) + " of " + GroupedCount(entries) +
           (entries == 1 ? " file matches" : " files match");
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : TForm(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    setFont(DesignedFont());
    QPalette buttonFace = palette();
    buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
    setPalette(buttonFace);
    setAutoFillBackground(true);
    move(203, 110);
    resize(406, 444);

    // Aligned controls are placed bottom first, then left, then the rest; sizes here are the
    // designed ones, which alignment stretches.
    _MapList = Named(new TFileListBox(this), "_MapList");
    _MapList->setGeometry(159, 0, 247, 351);
    _MapList->SetMask("*.map;*.sit");
    _MapList->SetMultiSelect(true);
    _MapList->SetItemHeight(13);
    SetAlign(_MapList, TAlign::Client);

    Panel1 = Named(new TPanel(this), "Panel1");
    Panel1->setGeometry(0, 0, 159, 351);
    SetAlign(Panel1, TAlign::Left);

    _Drive = Named(new TDriveComboBox(Panel1), "_Drive");
    _Drive->setGeometry(2, 3, 151, 19);

    _DirList = Named(new TDirectoryListBox(Panel1), "_DirList");
    _DirList->setGeometry(0, 24, 153, 321);
    _DirList->SetItemHeight(16);

    Panel2 = Named(new TPanel(this), "Panel2");
    Panel2->setGeometry(0, 351, 406, 93);
    SetAlign(Panel2, TAlign::Bottom);

    Label1 = Named(new TLabel(QStringLiteral("Old Rsc Name"), Panel2), "Label1");
    Label1->setGeometry(8, 7, 94, 21);

    Label2 = Named(new TLabel(QStringLiteral("New Rsc Name"), Panel2), "Label2");
    Label2->setGeometry(8, 31, 94, 21);
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);

    _rsc = Named(new TEdit(Panel2), "_rsc");
    _rsc->setGeometry(100, 7, 214, 21);

    _newRsc = Named(new TEdit(Panel2), "_newRsc");
    _newRsc->setGeometry(100, 31, 214, 21);

    Label1->SetFocusControl(_rsc);
    Label2->SetFocusControl(_newRsc);

    Replace = Named(new TButton(QStringLiteral("Переименовать"), Panel2), "Replace");
    Replace->setGeometry(8, 59, 97, 25);

    // Right of the button, to 8 pixels short of the panel's right edge; it takes no focus.
    _Status = Named(new TStatusLine(Panel2), "_Status");
    _Status->setGeometry(113, 59, 406 - 8 - 113, 25);
    _Status->FollowParentWidth(8);

    setTabOrder(_MapList, _Drive);
    setTabOrder(_Drive, _DirList);
    setTabOrder(_DirList, _newRsc);
    setTabOrder(_newRsc, _rsc);
    setTabOrder(_rsc, Replace);

    // What assistive technology calls the controls that no caption names; the edit boxes
    // take their labels' captions.
    _MapList->setAccessibleName(QStringLiteral("Map files"));
    _Drive->setAccessibleName(QStringLiteral("Drive"));
    _DirList->setAccessibleName(QStringLiteral("Directories"));

    // Opening at the working directory raises no change event. One that can't be listed
    // opens empty, and its failure comes to the error box once the window runs.
    _DirList->SetFileList(_MapList);
    _DirList->OpenAt(WorkingDirectory());
    _Drive->SetDirList(_DirList);
    _DirList->OnChange = [this] { _DirListChange(); };
    Replace->OnClick = [this] { ReplaceClick(); };

    // The entries that the button would write are shown as the old name is typed, and again
    // whenever the entries change.
    _rsc->OnChange = [this] { _rscChange(); };
    _MapList->OnItemsChange = [this](std::size_t first, std::size_t end) {
        renameMatches_.Update(_MapList->Items(), renameMatch_, first, end);
        ShowRenameMatches();
    };
    _rscChange();

    AlignControls(this);
    _MapList->setFocus();
}

void TForm1::_DirListChange() {
    TPassProgress progress(TPassKind::Reading, *_MapList, *_Status);
    RunDecorationPass(_MapList->Items(), &progress);
}

void TForm1::ReplaceClick() {
    // Both names are taken before any file is touched, so a name that can't be encoded
    // writes nothing.
    const std::string oldName = _rsc->Text();
    const std::string newName = _newRsc->Text();
    TPassProgress progress(TPassKind::Renaming, *_MapList, *_Status);
    RunRenamePass(_MapList->Items(), oldName, newName, &progress);
}

void TForm1::_rscChange() {
    // A character that can't be stored matches nothing; the button says why when pressed.
    const std::optional<std::string> oldName = _rsc->EncodableText();
    renameMatch_ = oldName ? TRenameMatch(*oldName) : TRenameMatch();
    renameMatches_.Recount(_MapList->Items(), renameMatch_);
    _MapList->SetEmphasis(
        [this](std::size_t index) { return renameMatch_.Matches(_MapList->Items(), index); });
    ShowRenameMatches();
}

void TForm1::ShowRenameMatches() {
    const std::size_t entries = _MapList->Items().Count();
    _Status->ShowMessage(ShownPlainText(RenameMatchesText(renameMatches_.Count(), entries)));
}
