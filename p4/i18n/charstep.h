// Steppers: walk multi-byte text one character at a time.
//
// CharStep::Create picks the stepper of a charset; the plain CharStep
// steps single bytes.  A step never passes a NUL byte.  Whoever creates a
// stepper deletes it (as a plain CharStep: subclasses add no state).

#ifndef VARNEL_P4_I18N_CHARSTEP_H
#define VARNEL_P4_I18N_CHARSTEP_H

class CharStep {
public:
    explicit CharStep(char *p) : ptr(p) {}
    virtual ~CharStep() {}

    static CharStep *Create(char *p, int charset);

    virtual char *Next();
    char *Next(int n);
    char *Ptr() const { return ptr; }
    int CountChars(char *end);

protected:
    char *ptr;
};

class CharStepUTF8 : public CharStep {
public:
    explicit CharStepUTF8(char *p) : CharStep(p) {}
    char *Next() override;
};

class CharStepShiftJis : public CharStep {
public:
    explicit CharStepShiftJis(char *p) : CharStep(p) {}
    char *Next() override;
};

class CharStepEUCJP : public CharStep {
public:
    explicit CharStepEUCJP(char *p) : CharStep(p) {}
    char *Next() override;
};

class CharStepCP949 : public CharStep {
public:
    explicit CharStepCP949(char *p) : CharStep(p) {}
    char *Next() override;
};

class CharStepCN : public CharStep {
public:
    explicit CharStepCN(char *p) : CharStep(p) {}
    char *Next() override;
};

#endif
