% Triplets, a quintuplet, a grace note and a chord, for the importer's approximations.
\version "2.24.0"
\score {
  \relative c'' {
    \key f \major \time 2/4 \tempo 4 = 60
    \tuplet 3/2 { a8 bes c } d4 | \tuplet 5/4 { c16 bes a g f } e4 |
    \grace d8 c4 <c f a>4 | f2 |
  }
  \midi { }
}
