// The Approximate Keys dialog: its two limits preview the thinned keys live, inside one transaction that OK keeps.
#pragma once

class Gredit;

void RunApproximateKeysDialog(Gredit& editor);
