#pragma once

// Controls that are nothing but their names. The form unit compiles against these with no
// toolkit on the include path, which shows that it asks of its controls only what
// platform/Controls.h declares. Nothing built from them is linked or run.

class TControl {
public:
    virtual ~TControl() = default;
};

class TForm : public TControl {};
class TPanel : public TControl {};
class TLabel : public TControl {};
class TEdit : public TControl {};
class TButton : public TControl {};
class TFileListBox : public TControl {};
class TDirectoryListBox : public TControl {};
class TDriveComboBox : public TControl {};
class TStatusLine : public TControl {};
