% The theme of a choral finale (1824), written out for these tests: D major, a breath mark
% after each line, the dotted syncopation and a tie across the bar line.
\version "2.24.0"
\header { title = "Ode to Joy" }
melody = \relative c' {
  \key d \major \time 4/4 \tempo 4 = 104
  fis4 fis g a | a g fis e | d d e fis | fis4. e8 e2 \breathe |
  fis4 fis g a | a g fis e | d d e fis | e4. d8 d2 \breathe |
  e4 e fis d | e fis8 g fis4 d | e fis8 g fis4 e | d e a,2 |
  fis'4 fis g a | a g fis e | d d e fis | e4. d8 d2~ | d1 |
}
\score { \new Staff \melody \midi { } }
