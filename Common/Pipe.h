// The raw line channel to the host: lines in on standard input, bytes out on
// standard output, with one line of look-ahead.
#pragma once

#include <string>

class Pipe {
  public:
    Pipe();
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // The look-ahead line if one is held, else the next line of standard
    // input without its newline.  At end of input the result is empty.
    // A line is whole only with its newline: bytes after the last newline
    // at the end of input are a cut line (a host that died in the middle
    // of writing it), handed out as the end of input and kept for
    // TakeCutLine.  Only a regular file as standard input is whole, so its
    // last line counts without a newline.
    std::string& ReadLine(std::string& target);
    // True when the line last handed out by ReadLine was no line at all:
    // the input had already ended, with nothing left or only a cut line.
    bool ReadPastEnd() const { return m_ReadPastEnd; }
    // Once, after ReadLine or PeekLine met a cut line: its bytes.
    bool TakeCutLine(std::string& text);
    // The next line, kept as look-ahead so that ReadLine returns it again.
    std::string& PeekLine(std::string& dest);

    // Appends to the output buffer; nothing reaches standard output before
    // Flush, which writes the buffer with as few write calls as it can.
    Pipe& Write(const std::string& text);
    Pipe& Write(const char* data, std::size_t size);
    void Flush();

    // True once standard input has reached its end.
    bool IsEOF() const { return m_EOF; }

    // Without waiting: true when nobody can read standard output any more
    // (a pipe or socket whose reading end the host has closed: poll reports
    // an error or a hang-up).  A terminal or a regular file never counts as
    // gone.  Standard input plays no part: a host that has closed it may
    // still be reading the replies.
    bool OutputGone();

  private:
    bool Fill();

    bool m_LineBufferValid;
    std::string m_LineBuffer;
    bool m_LineBufferPastEnd;  // the look-ahead is the end of input
    bool m_ReadPastEnd;
    bool m_InputIsFile;  // standard input is a regular file
    bool m_HasCutLine;   // m_CutLine is waiting for TakeCutLine
    std::string m_CutLine;

    // Bytes read from standard input but not yet handed out as lines.
    std::string m_In;
    std::size_t m_InPos;
    bool m_EOF;

    std::string m_Out;
    bool m_OutputWatched;  // standard output is neither a terminal nor a regular file
};
