#!/usr/bin/perl
# SPDX-License-Identifier: GPL-3.0-or-later
# Prepares a manual page for installing: puts in the version, and sets Chinese text as it is
# written: groff breaks lines only at spaces and turns every line end into a space, while
# Chinese has no spaces. So a zero-width break point goes between two wide characters, a line
# of Chinese that goes on with Chinese on the next line is joined to it, and pages with
# Chinese text are set ragged-right.
# usage: build-page.pl VERSION < SOURCE > PAGE
use strict;
use warnings;
use utf8;
binmode(STDIN, ':encoding(UTF-8)');
binmode(STDOUT, ':encoding(UTF-8)');

my $version = shift @ARGV or die "usage: build-page.pl VERSION < SOURCE > PAGE\n";
my $wide = qr/[\p{Han}\x{3000}-\x{303F}\x{FF00}-\x{FFEF}]/;
my @lines = <STDIN>;
my $chinese = grep { !/^\.\\"/ && /$wide/ } @lines;
my $in_name = 0;
for my $i (0 .. $#lines) {
    my $line = $lines[$i];
    $line =~ s/\@PROJECT_VERSION\@/$version/g;
    if ($line =~ /^\.SH/) {
        $in_name = ($line =~ /^\.SH\s+"?(NAME|名称)/);
    } elsif (!$in_name && $line !~ /^\.(\\"|TH\b)/) {
        # No break before a closing mark: it stays at the end of its line.
        $line =~ s/($wide)(?=$wide)(?![）。，；：、”！？])/$1\\:/g;
        my $next = $i < $#lines ? $lines[$i + 1] : '';
        if ($line !~ /^[.']/ && $line =~ /$wide\n\z/ && $next =~ /^$wide/) {
            $line =~ s/\n\z/\\:\\c\n/;
        }
    }
    print $line;
    print ".ad l\n.nh\n" if $chinese && $line =~ /^\.TH\b/;
}
