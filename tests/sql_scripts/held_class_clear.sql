-- "Clear Client Profile" writes the empty text as two double quotes, which
-- the dialect reads as a name.
update pat set class ="";
select Num, Class from pat order by Num;
